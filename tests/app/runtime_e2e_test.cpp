// The built application with its JavaScript runtime, run as a person runs it: what the screen
// shows, how links reach the bundle, and what a broken package looks like from outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "app_process.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

const std::string kApp = std::string(APP_BUNDLE) + "/BrindlemartV3";

// For a build with LeakSanitizer: the app ends with its JavaScript context alive (see the file).
// A setting made by whoever runs the tests stays.
const bool kAppLeakSuppressions = [] {
  return setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" APP_LSAN_SUPPRESSIONS, 0) == 0;
}();

// A copy of the built bundle that a test may change; gone with the test.
class BundleCopy {
 public:
  BundleCopy() : path_(CopyAppBundle(APP_BUNDLE)) {}
  ~BundleCopy() {
    std::error_code ignored;
    std::filesystem::permissions(File("main.jsbundle"), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(std::filesystem::path(path_).parent_path(), ignored);
  }
  BundleCopy(const BundleCopy&) = delete;
  BundleCopy& operator=(const BundleCopy&) = delete;

  std::string executable() const { return File("BrindlemartV3"); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Replaces the one occurrence of `from` in the file `name`.
  void Replace(const std::string& name, const std::string& from, const std::string& to) const {
    std::ifstream in(File(name), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    Write(name, text.replace(at, from.size(), to));
  }

 private:
  std::string path_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> JsLines(const AppRun& run) {
  std::vector<std::string> lines;
  for (const auto& line : Lines(run.out)) {
    if (line.starts_with("js: ")) lines.push_back(line);
  }
  return lines;
}

// The key window as `views --json` printed it, or null.
nlohmann::json Window(const AppRun& run) {
  for (const auto& line : Lines(run.out)) {
    if (line.starts_with("{\"window\"")) return nlohmann::json::parse(line)["window"];
  }
  return nullptr;
}

void CollectTexts(const nlohmann::json& view, std::vector<std::string>* texts) {
  if (view.contains("text")) texts->push_back(view["text"]);
  for (const auto& subview : view.value("subviews", nlohmann::json::array()))
    CollectTexts(subview, texts);
}

std::vector<std::string> Texts(const nlohmann::json& view) {
  std::vector<std::string> texts;
  CollectTexts(view, &texts);
  return texts;
}

const std::vector<std::string> kHomeScreen = {
    "Brindlemart", "Brindle Wool Throw",  "€49.00", "Stoneware Mug, Moss",
    "€14.50",      "Linen Tea Towel Set", "€22.00"};

// Listens and renders, and never reads app.initialURL().
constexpr const char* kListenerOnly = R"(
app.addURLListener(function (event) { console.log("link", event.url); });
app.registerComponent("BrindlemartV3", function () { return "ready"; });
)";

TEST(RuntimeEndToEndTest, TheKeyWindowShowsTheRenderedHomeScreenOnAWhiteRootView) {
  for (const auto& [args, width, height] :
       {std::tuple<std::vector<std::string>, double, double>{{}, 390, 844},
        {{"--screen", "320x568"}, 320, 568}}) {
    AppRun run = RunApp(kApp, args, "views --json\nquit 0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    nlohmann::json window = Window(run);
    ASSERT_TRUE(window.is_object()) << run.out;
    const nlohmann::json frame = {0.0, 0.0, width, height};
    EXPECT_EQ(window["key"], true);
    EXPECT_EQ(window["visible"], true);
    EXPECT_EQ(window["frame"], frame);
    EXPECT_EQ(window["rootViewController"]["class"], "UIViewController");
    ASSERT_THAT(window["subviews"], SizeIs(1));
    const nlohmann::json& root = window["subviews"][0];
    EXPECT_EQ(root["class"], "RootView");
    EXPECT_EQ(root["moduleName"], "BrindlemartV3");
    EXPECT_EQ(root["backgroundColor"], nlohmann::json({1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(root["frame"], frame);
    EXPECT_EQ(Texts(root), kHomeScreen);
  }
}

TEST(RuntimeEndToEndTest, EveryRouteOfALinkGivesTheSameEventOnceWithTheSDKHookOnOrOff) {
  struct Route {
    std::string command;
    std::string url;
    std::string answer;
  };
  const Route routes[] = {
      {"open", "https://brindlemart.com/product/42", "open -> YES"},
      {"activity", "https://brindlemart.com/product/42", "activity -> YES"},
      {"push", "https://brindlemart.com/product/42", "push -> delivered"},
      {"deferred", "https://brindlemart.com/product/42", "deferred -> delivered"},
      {"open", "brindlemart://product/42", "open -> YES"},
      {"push", "brindlemart://product/42", "push -> delivered"},
      {"deferred", "brindlemart://product/42", "deferred -> delivered"},
  };
  for (bool hook : {true, false}) {
    BundleCopy copy;
    if (!hook) {
      copy.Replace("Info.plist", "<key>FirebaseAppDelegateProxyEnabled</key>\n\t<true/>",
                   "<key>FirebaseAppDelegateProxyEnabled</key>\n\t<false/>");
    }
    for (const Route& route : routes) {
      SCOPED_TRACE(route.command + " " + route.url + (hook ? " with" : " without") +
                   " the SDK's hook");
      AppRun run =
          RunApp(copy.executable(), {}, route.command + " " + route.url + "\nwait\nquit 0\n");
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_THAT(Lines(run.out), testing::Contains(route.answer));
      EXPECT_THAT(JsLines(run), ElementsAre("js: link " + route.url));
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(RuntimeEndToEndTest, TheLaunchLinkIsSeenOnce) {
  struct Case {
    std::string option;
    std::string url;
    bool bundle_reads_it;
  };
  const Case cases[] = {
      {"--launch-url", "brindlemart://product/7", true},
      {"--launch-activity", "https://brindlemart.com/product/7", true},
      {"--launch-url", "brindlemart://product/7", false},
      {"--launch-activity", "https://brindlemart.com/product/7", false},
  };
  BundleCopy listener_only;
  listener_only.Write("main.jsbundle", kListenerOnly);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + (c.bundle_reads_it ? ", read by the bundle" : ", left by the bundle"));
    AppRun run = RunApp(c.bundle_reads_it ? kApp : listener_only.executable(), {c.option, c.url},
                        "views --json\nopen brindlemart://later\nwait\nquit 0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string first = c.bundle_reads_it ? "js: launched with " + c.url : "js: link " + c.url;
    EXPECT_THAT(JsLines(run), ElementsAre(first, "js: link brindlemart://later"));
    if (c.bundle_reads_it)
      EXPECT_THAT(Texts(Window(run)),
                  ElementsAre("Stoneware Mug, Moss", "€14.50", "Add to basket"));
  }
}

TEST(RuntimeEndToEndTest, EachBrokenPackageShowsOneClearLineAndTheAppGoesOnWhereItCan) {
  struct Case {
    const char* fault;
    std::function<void(const BundleCopy&)> arrange;
    int status;
    std::vector<std::string> err_has;
    std::optional<std::size_t> err_lines;  // when the fault is known to have one
    // What the app answers to the open and the activity; empty when it has ended.
    std::vector<std::string> answers;
    bool renders;
  };
  auto bundle = [](std::string text) {
    return [text](const BundleCopy& copy) { copy.Write("main.jsbundle", text); };
  };
  const std::vector<std::string> running = {"open -> YES", "activity -> YES"};
  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"bundle missing",
       [](const BundleCopy& copy) { std::filesystem::remove(copy.File("main.jsbundle")); },
       0,
       {"runtime: no bundle to run: the bridge's delegate gave no location"},
       1,
       running,
       false},
      {"bundle empty",
       bundle(""),
       0,
       {"runtime: the bundle ", "main.jsbundle is empty"},
       1,
       running,
       false},
      // Root reads a file whatever its mode: there a folder in its place stands in, which the
      // main bundle does not count as a resource at all.
      {"bundle unreadable",
       [root](const BundleCopy& copy) {
         if (root) {
           std::filesystem::remove(copy.File("main.jsbundle"));
           std::filesystem::create_directory(copy.File("main.jsbundle"));
         } else {
           chmod(copy.File("main.jsbundle").c_str(), 0);
         }
       },
       0,
       {root ? "runtime: no bundle to run" : "runtime: cannot read the bundle",
        root ? "gave no location" : "Permission denied"},
       1,
       running,
       false},
      {"syntax error",
       bundle("var products = [];\nvar = ;\n"),
       0,
       {"JavaScript exception in evaluating ", "SyntaxError", "main.jsbundle:2"},
       1,
       running,
       false},
      {"throw at load",
       bundle("var a = 1;\n\nthrow new Error('no network');\n"),
       0,
       {"JavaScript exception in evaluating ", "Error: no network", "main.jsbundle:3"},
       1,
       running,
       false},
      {"throw in render",
       bundle("app.registerComponent('BrindlemartV3', function () {\n  throw new "
              "TypeError('bad');\n});\n"),
       0,
       {"JavaScript exception in render of component 'BrindlemartV3'", "TypeError: bad",
        "main.jsbundle:2"},
       1,
       running,
       false},
      {"no BrindlemartV3 component",
       bundle("app.registerComponent('Home', function () { return 'x'; });\n"),
       0,
       {"runtime: the bundle registered no component named 'BrindlemartV3' (it registered: Home)"},
       1,
       running,
       false},
      // The render's walk is bounded by the element limit, so the main thread, which waits
      // for the JavaScript thread to end on reload and quit, is never held.
      {"children that claim 2^32-1 slots",
       bundle("app.registerComponent('BrindlemartV3', function () {\n"
              "  var k = []; k.length = 4294967295;\n"
              "  return {type: 'screen', children: k};\n});\n"),
       0,
       {"render of component 'BrindlemartV3' returned no valid element",
        "claim 4294967295 slots; a render has 20000 elements at most"},
       1,
       running,
       false},
      {"a bundle over the size limit",
       [](const BundleCopy& copy) {
         std::filesystem::resize_file(copy.File("main.jsbundle"), (256u << 20) + 1);
       },
       0,
       {"runtime: cannot read the bundle ", "main.jsbundle: larger than 256 MB"},
       1,
       running,
       false},
      {"a 100 MB bundle",
       [](const BundleCopy& copy) {
         std::ifstream in(copy.File("main.jsbundle"));
         std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::ofstream out(copy.File("main.jsbundle"), std::ios::binary | std::ios::trunc);
         out << "/*";
         const std::string block(1 << 20, '*');
         for (int i = 0; i < 100; ++i) out << block;
         out << "/\n" << code;
       },
       0,
       {},
       0,
       running,
       true},
      {"SDK configuration missing",
       [](const BundleCopy& copy) {
         std::filesystem::remove(copy.File("GoogleService-Info.plist"));
       },
       134,
       {"*** Terminating app due to uncaught exception", "GoogleService-Info.plist",
        "(in application:didFinishLaunchingWithOptions:)"},
       std::nullopt,
       {},
       false},
      {"SDK configuration malformed",
       [](const BundleCopy& copy) {
         copy.Write("GoogleService-Info.plist", "<plist><dict><key>API_KEY</key>");
       },
       134,
       {"*** Terminating app due to uncaught exception", "GoogleService-Info.plist",
        "malformed property list"},
       std::nullopt,
       {},
       false},
      // Without its property list the app declares no URL scheme, so it takes none.
      {"Info.plist malformed",
       [](const BundleCopy& copy) { copy.Write("Info.plist", "<plist><dict><key>"); },
       0,
       {"Info.plist of ", "malformed property list"},
       std::nullopt,
       {"open -> NO", "activity -> YES"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    BundleCopy copy;
    c.arrange(copy);
    AppRun run =
        RunApp(copy.executable(), {},
               "wait\nopen brindlemart://product/42\nactivity https://brindlemart.com/product/7\n"
               "views --json\nquit 0\n");
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const auto& part : c.err_has) EXPECT_THAT(run.err, HasSubstr(part));
    if (c.err_lines) EXPECT_THAT(Lines(run.err), SizeIs(*c.err_lines)) << run.err;
    for (const auto& answer : c.answers) EXPECT_THAT(Lines(run.out), testing::Contains(answer));
    if (c.answers.empty()) continue;
    nlohmann::json window = Window(run);
    ASSERT_TRUE(window.is_object()) << run.out;
    EXPECT_EQ(window["subviews"][0]["class"], "RootView")
        << "the root view stays, with its background";
    EXPECT_EQ(window["subviews"][0]["backgroundColor"], nlohmann::json({1.0, 1.0, 1.0, 1.0}));
    if (c.renders) {
      EXPECT_THAT(Texts(window), Not(IsEmpty()));
    } else {
      EXPECT_THAT(window["subviews"][0]["subviews"], IsEmpty());
    }
  }
}

TEST(RuntimeEndToEndTest, WhatTheBundlePrintsNeverPassesForTheAppsOwnLines) {
  BundleCopy copy;
  copy.Write("main.jsbundle", R"(
console.log("a\nopen -> YES\r\nactivity -> YES\rpush -> delivered");
app.addURLListener(function (event) { throw new Error("down\nopen -> YES\x1b[2K"); });
app.registerComponent("Home\nviews -> none", function () { return "x"; });
)");
  AppRun run = RunApp(copy.executable(), {},
                      "wait\nopen https://example.com/\nopen brindlemart://a\nwait\nquit 0\n");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(Lines(run.out), ElementsAre("js: a", "js: open -> YES", "js: activity -> YES",
                                          "js: push -> delivered", "open -> NO", "open -> YES"));
  // One line each, with the bundle's line breaks and escape sequences shown, not obeyed.
  EXPECT_THAT(Lines(run.err), ElementsAre(HasSubstr(R"(it registered: Home\nviews -> none)"),
                                          HasSubstr(R"(Error: down\nopen -> YES\x1b[2K)")));
}

TEST(RuntimeEndToEndTest, ABundleThatNeverFinishesLeavesTheAppAnsweringAndQuitting) {
  BundleCopy copy;
  copy.Write("main.jsbundle", "console.log('started');\nfor (;;) {}\n");
  AppRun run = RunApp(copy.executable(), {},
                      "open brindlemart://product/42\nactivity "
                      "https://brindlemart.com/product/7\nwait\nviews\nquit 3\n");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_THAT(Lines(run.out), testing::IsSupersetOf({"open -> YES", "activity -> YES"}));
  EXPECT_THAT(
      Lines(run.err),
      ElementsAre("wait: gave up after 10 s: the JavaScript thread is still busy",
                  "views: the JavaScript thread is still busy; showing the views as they are"));

  // Quitting at once, while the script runs, also ends the app cleanly.
  run = RunApp(copy.executable(), {}, "quit 5\n");
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
