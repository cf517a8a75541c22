// The built application with its JavaScript runtime, run as a person runs it: what the screen
// shows, how links reach the bundle, and what a broken package looks like from outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The unchanged built bundle; tests that change files use a BundleCopy instead.
const std::string kApp = std::string(APP_BUNDLE) + "/BrindlemartV3";

// For a build with LeakSanitizer: the app ends with its JavaScript context alive (see the file).
// A setting made by whoever runs the tests stays.
const bool kAppLeakSuppressions = [] {
  // Runs once as the test binary starts, before any test; an overwrite flag of 0 keeps an
  // LSAN_OPTIONS already set, and every child inherits the environment through execv.
  // APP_LSAN_SUPPRESSIONS is joined to the literal at compile time.
  return setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" APP_LSAN_SUPPRESSIONS, 0) == 0;
}();

// A copy of the built bundle that a test may change; gone with the test.
class BundleCopy {
 public:
  // Each copy sits in its own fresh temporary folder.
  BundleCopy() : path_(CopyAppBundle(APP_BUNDLE)) {}
  ~BundleCopy() {
    std::error_code ignored;
    // Owner permissions come back first, as one case sets main.jsbundle's mode to 0; the error
    // code keeps both calls from throwing, for instance when the file is gone.
    std::filesystem::permissions(File("main.jsbundle"), std::filesystem::perms::owner_all, ignored);
    // The parent is the temporary folder CopyAppBundle made, so everything in it goes.
    std::filesystem::remove_all(std::filesystem::path(path_).parent_path(), ignored);
  }
  BundleCopy(const BundleCopy&) = delete;
  BundleCopy& operator=(const BundleCopy&) = delete;

  std::string executable() const { return File("BrindlemartV3"); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    // Truncates, so the file holds exactly `text`.
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Replaces the one occurrence of `from` in the file `name`.
  void Replace(const std::string& name, const std::string& from, const std::string& to) const {
    std::ifstream in(File(name), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = text.find(from);
    // ASSERT works here because the member returns void; a missing `from` fails the test and
    // leaves the file as it was.
    ASSERT_NE(at, std::string::npos) << from;
    // Only the first occurrence is replaced.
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
    // Keeps only what the bundle printed, which the app prefixes with "js: ".
    if (line.starts_with("js: ")) lines.push_back(line);
  }
  return lines;
}

// The key window as `views --json` printed it, or null.
nlohmann::json Window(const AppRun& run) {
  for (const auto& line : Lines(run.out)) {
    // The first line beginning with {"window" is the JSON of the views command; its "window"
    // member is returned.
    if (line.starts_with("{\"window\"")) return nlohmann::json::parse(line)["window"];
  }
  // Null, which callers test with is_object before indexing.
  return nullptr;
}

void CollectTexts(const nlohmann::json& view, std::vector<std::string>* texts) {
  // Depth first, a view's text before its subviews', so texts come in the order of the tree.
  if (view.contains("text")) texts->push_back(view["text"]);
  // A view without a "subviews" key counts as having none.
  for (const auto& subview : view.value("subviews", nlohmann::json::array()))
    CollectTexts(subview, texts);
}

std::vector<std::string> Texts(const nlohmann::json& view) {
  std::vector<std::string> texts;
  CollectTexts(view, &texts);
  return texts;
}

// The texts of the default bundle's home screen, in tree order.
const std::vector<std::string> kHomeScreen = {
    "Brindlemart", "Brindle Wool Throw",  "€49.00", "Stoneware Mug, Moss",
    "€14.50",      "Linen Tea Towel Set", "€22.00"};

// A property list of arrays nested `levels` deep: tiny, and once enough to end the process.
std::string DeepArrays(int levels) {
  std::string xml = "<plist version=\"1.0\">";
  // DeepArrays(2) is <plist version="1.0"><array><array></array></array></plist>.
  for (int i = 0; i < levels; ++i) xml += "<array>";
  for (int i = 0; i < levels; ++i) xml += "</array>";
  return xml + "</plist>";
}

// Listens and renders, and never reads app.initialURL().
constexpr const char* kListenerOnly = R"(
app.addURLListener(function (event) { console.log("link", event.url); });
app.registerComponent("BrindlemartV3", function () { return "ready"; });
)";

TEST(RuntimeEndToEndTest, TheKeyWindowShowsTheRenderedHomeScreenOnAWhiteRootView) {
  // Once with the default screen of 390 by 844, and once with --screen 320x568.
  for (const auto& [args, width, height] :
       {std::tuple<std::vector<std::string>, double, double>{{}, 390, 844},
        {{"--screen", "320x568"}, 320, 568}}) {
    AppRun run = RunApp(kApp, args, "views --json\nquit 0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    nlohmann::json window = Window(run);
    // continue rather than ASSERT, so the other screen size is still checked.
    if (!window.is_object()) {
      ADD_FAILURE() << "no window: " << run.out;
      continue;
    }
    // One frame for both window and root view: the window lays its root view out at its bounds,
    // origin zero.
    const nlohmann::json frame = {0.0, 0.0, width, height};
    EXPECT_EQ(window["key"], true);
    EXPECT_EQ(window["visible"], true);
    EXPECT_EQ(window["frame"], frame);
    EXPECT_EQ(window["rootViewController"]["class"], "UIViewController");
    // The window's only subview is the root view controller's view.
    ASSERT_THAT(window["subviews"], SizeIs(1));
    const nlohmann::json& root = window["subviews"][0];
    EXPECT_EQ(root["class"], "RootView");
    EXPECT_EQ(root["moduleName"], "BrindlemartV3");
    // Opaque white, as [red, green, blue, alpha].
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
    bool reaches_bundle = true;
  };
  const std::string yes = " -> delivered to the app delegate, which answered YES";
  const Route routes[] = {
      {"open", "https://brindlemart.com/product/42", "open -> YES"},
      {"activity", "https://brindlemart.com/product/42", "activity -> YES"},
      {"push", "https://brindlemart.com/product/42", "push" + yes},
      {"deferred", "https://brindlemart.com/product/42", "deferred" + yes},
      {"open", "brindlemart://product/42", "open -> YES"},
      {"deferred", "brindlemart://product/42", "deferred" + yes},
      // Nobody takes a link of another domain: the answer says so.
      {"deferred", "https://example.com/x",
       "deferred -> delivered to the app delegate, which answered NO", false},
  };
  // Every route runs with the SDK's delegate hook on, as shipped, and again with it off.
  for (bool hook : {true, false}) {
    // A fresh copy per setting; the Info.plist edit needs the exact key, newline and tab, and
    // Replace fails the test if they differ.
    BundleCopy copy;
    if (!hook) {
      copy.Replace("Info.plist", "<key>FirebaseAppDelegateProxyEnabled</key>\n\t<true/>",
                   "<key>FirebaseAppDelegateProxyEnabled</key>\n\t<false/>");
    }
    for (const Route& route : routes) {
      SCOPED_TRACE(route.command + " " + route.url + (hook ? " with" : " without") +
                   " the SDK's hook");
      // Each route in its own run, with `wait` before the quit so delivery has finished.
      AppRun run =
          RunApp(copy.executable(), {}, route.command + " " + route.url + "\nwait\nquit 0\n");
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_THAT(Lines(run.out), testing::Contains(route.answer));
      if (route.reaches_bundle) {
        // Exactly one js line: the event arrives once, whichever route it took.
        EXPECT_THAT(JsLines(run), ElementsAre("js: link " + route.url));
      } else {
        // A link answered NO makes the bundle print nothing.
        EXPECT_THAT(JsLines(run), IsEmpty());
      }
      EXPECT_EQ(run.err, "");
    }
  }
}

// The system continues a web-browsing activity only for an https link of a domain the app
// claims, and NSUserActivity takes only web pages; the push-message component hands its link on
// as such an activity. So no other text reaches the bundle as a web page.
TEST(RuntimeEndToEndTest, TextThatIsNotALinkOfTheClaimedDomainNeverReachesTheBundle) {
  const std::string not_web = "is not a web page URL (http or https)";
  const std::string not_claimed =
      "is not an https link of a domain the app claims (applinks: in its entitlements)";
  const std::string not_pushed =
      "push -> not delivered: the link is not an https link of a domain the app claims";
  struct Case {
    std::string line;
    std::string printed;  // on standard output, or an error line
  };
  const Case cases[] = {
      {"activity javascript:alert(1)", "error: activity: 'javascript:alert(1)' " + not_web},
      {"activity file:///etc/passwd", "error: activity: 'file:///etc/passwd' " + not_web},
      {"activity data:text/html,hi", "error: activity: 'data:text/html,hi' " + not_web},
      {"activity brindlemart://product/1", "error: activity: 'brindlemart://product/1' " + not_web},
      {"activity --type com.brindlemart.browse javascript:alert(1)",
       "error: activity: 'javascript:alert(1)' " + not_web},
      {"activity https://evil.example/product/1",
       "error: activity: 'https://evil.example/product/1' " + not_claimed},
      {"activity http://brindlemart.com/product/1",
       "error: activity: 'http://brindlemart.com/product/1' " + not_claimed},
      {"activity https://brindlemart.com.evil.example/",
       "error: activity: 'https://brindlemart.com.evil.example/' " + not_claimed},
      {"push file:///etc/passwd", not_pushed},
      {"push javascript:alert(1)", not_pushed},
      {"push data:text/html,hi", not_pushed},
      {"push brindlemart://product/42", not_pushed},
      {"push https://evil.example/product/1", not_pushed},
  };
  BundleCopy copy;
  // The listener-only bundle, so the only js lines are link events.
  copy.Write("main.jsbundle", kListenerOnly);
  std::string input;
  // All cases in one run, each on its own line.
  for (const Case& c : cases) input += c.line + "\n";
  // What does reach it, after them all: a claimed link, and an activity of another type.
  input +=
      "activity https://Brindlemart.com/product/1\npush https://brindlemart.com/product/2\n"
      "activity --type com.brindlemart.browse https://example.com/\nwait\nquit 0\n";
  // The closing lines end the run with two links that must arrive, one with a host that differs
  // from the claimed domain only in letter case, and an activity of another type that must print
  // neither a link nor an error.
  AppRun run = RunApp(copy.executable(), {}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const Case& c : cases) {
    // Error lines are looked for on standard error, the rest on standard output.
    EXPECT_THAT(Lines(c.printed.starts_with("error: ") ? run.err : run.out),
                testing::Contains(c.printed))
        << c.line;
  }
  // Eight error lines: five activities refused as not web pages and three as unclaimed; the five
  // refused pushes answer on standard output, and the closing lines add none.
  EXPECT_THAT(Lines(run.err), SizeIs(8)) << run.err;
  // The mixed-case host reaches the bundle as typed, and the links arrive in input order.
  EXPECT_THAT(JsLines(run), ElementsAre("js: link https://Brindlemart.com/product/1",
                                        "js: link https://brindlemart.com/product/2"));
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
  // The listener-only copy never reads the launch link itself.
  listener_only.Write("main.jsbundle", kListenerOnly);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + (c.bundle_reads_it ? ", read by the bundle" : ", left by the bundle"));
    AppRun run = RunApp(c.bundle_reads_it ? kApp : listener_only.executable(), {c.option, c.url},
                        "views --json\nopen brindlemart://later\nwait\nquit 0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // A bundle that reads the initial URL gets it as "launched with" and not again as a link
    // event; one that leaves it sees it as its first link event.
    std::string first = c.bundle_reads_it ? "js: launched with " + c.url : "js: link " + c.url;
    // Either way the later link follows exactly once, so the launch link is never repeated.
    EXPECT_THAT(JsLines(run), ElementsAre(first, "js: link brindlemart://later"));
    // Launched with product 7, the default bundle shows that product's screen instead of the home
    // screen.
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
    // Why the links answered YES did not reach the bundle; empty when they did.
    std::string undelivered = "";
  };
  // Builds an arrange step that replaces main.jsbundle with `text`.
  auto bundle = [](std::string text) {
    return [text](const BundleCopy& copy) { copy.Write("main.jsbundle", text); };
  };
  // What a running app answers to the three link commands of the input below: its own scheme, a
  // claimed https link, and an activity.
  const std::vector<std::string> running = {"open -> YES", "open -> YES", "activity -> YES"};
  // Root ignores mode bits when reading, so the unreadable case is arranged differently there.
  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"bundle missing",
       [](const BundleCopy& copy) { std::filesystem::remove(copy.File("main.jsbundle")); },
       0,
       {"runtime: no bundle to run: the bridge's delegate gave no location"},
       1,
       running,
       false,
       "there is no bundle to run"},
      {"bundle empty",
       bundle(""),
       0,
       {"runtime: the bundle ", "main.jsbundle is empty"},
       1,
       running,
       false,
       "the bundle failed to load"},
      // Root reads a file whatever its mode: there a folder in its place stands in, which the
      // main bundle does not count as a resource at all.
      {"bundle unreadable",
       [root](const BundleCopy& copy) {
         if (root) {
           std::filesystem::remove(copy.File("main.jsbundle"));
           std::filesystem::create_directory(copy.File("main.jsbundle"));
         } else {
           // Mode 0: nobody but root may read it.
           chmod(copy.File("main.jsbundle").c_str(), 0);
         }
       },
       0,
       {root ? "runtime: no bundle to run" : "runtime: cannot read the bundle",
        root ? "gave no location" : "Permission denied"},
       1,
       running,
       false,
       root ? "there is no bundle to run" : "the bundle failed to load"},
      {"syntax error",
       bundle("var products = [];\nvar = ;\n"),
       0,
       {"JavaScript exception in evaluating ", "SyntaxError", "main.jsbundle:2"},
       1,
       running,
       false,
       "the bundle failed to load"},
      {"throw at load",
       bundle("var a = 1;\n\nthrow new Error('no network');\n"),
       0,
       {"JavaScript exception in evaluating ", "Error: no network", "main.jsbundle:3"},
       1,
       running,
       false,
       "the bundle failed to load"},
      {"throw in render",
       bundle("app.registerComponent('BrindlemartV3', function () {\n  throw new "
              "TypeError('bad');\n});\n"),
       0,
       {"JavaScript exception in render of component 'BrindlemartV3'", "TypeError: bad",
        "main.jsbundle:2"},
       1,
       running,
       false,
       "the bundle added no URL listener"},
      {"no BrindlemartV3 component",
       bundle("app.registerComponent('Home', function () { return 'x'; });\n"),
       0,
       {"runtime: the bundle registered no component named 'BrindlemartV3' (it registered: Home)"},
       1,
       running,
       false,
       "the bundle added no URL listener"},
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
       false,
       "the bundle added no URL listener"},
      {"a bundle over the size limit",
       [](const BundleCopy& copy) {
         // 256 MiB plus one byte; resize_file fills the new length with zero bytes, and only the
         // size matters for the refusal.
         std::filesystem::resize_file(copy.File("main.jsbundle"), (256u << 20) + 1);
       },
       0,
       {"runtime: cannot read the bundle ", "main.jsbundle: larger than 256 MB"},
       1,
       running,
       false,
       "the bundle failed to load"},
      {"a 100 MB bundle",
       [](const BundleCopy& copy) {
         // The whole bundle is read before the same path is opened with trunc, which would
         // otherwise empty it first.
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
         // The app ends before answering anything, so no answers and no line count are expected.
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
      // Without its property list the app declares no URL scheme, so it takes none; the
      // claimed domain's links it still takes.
      {"Info.plist malformed",
       [](const BundleCopy& copy) { copy.Write("Info.plist", "<plist><dict><key>"); },
       0,
       {"bundle: ", "Info.plist: malformed property list"},
       1,
       {"open -> NO", "open -> YES", "activity -> YES"},
       true},
      {"Info.plist 50,000 levels deep",
       [](const BundleCopy& copy) { copy.Write("Info.plist", DeepArrays(50000)); },
       0,
       {"Info.plist: nested deeper than 64 levels"},
       1,
       {"open -> NO", "open -> YES", "activity -> YES"},
       true},
      {"Info.plist a FIFO",
       [](const BundleCopy& copy) {
         std::filesystem::remove(copy.File("Info.plist"));
         // A FIFO at the path, which the expected error shows is refused for not being a regular
         // file; the run must not time out.
         mkfifo(copy.File("Info.plist").c_str(), 0600);
       },
       0,
       {"Info.plist: it is not a regular file"},
       1,
       {"open -> NO", "open -> YES", "activity -> YES"},
       true},
      {"CFBundleIdentifier a number",
       [](const BundleCopy& copy) {
         // An integer where the bundle identifier's string was; the app runs on but declines its
         // own scheme's link.
         copy.Replace("Info.plist", "<string>com.brindlemart.shop</string>",
                      "<integer>7</integer>");
       },
       0,
       {"the app's own links are declined", "CFBundleIdentifier"},
       1,
       {"open -> NO", "open -> YES", "activity -> YES"},
       true},
      {"entitlements missing",
       [](const BundleCopy& copy) {
         // Without entitlements the app claims no domain: the https open answers NO and the
         // activity is refused on standard error, hence two error lines and two answers.
         std::filesystem::remove(copy.File("BrindlemartV3.entitlements"));
       },
       0,
       {"BrindlemartV3.entitlements: No such file or directory"},
       2,  // and the activity's refusal: the app claims no domain
       {"open -> YES", "open -> NO"},
       true},
      {"entitlements 50,000 levels deep",
       [](const BundleCopy& copy) { copy.Write("BrindlemartV3.entitlements", DeepArrays(50000)); },
       0,
       {"BrindlemartV3.entitlements: nested deeper than 64 levels"},
       2,  // and the activity's refusal: the app claims no domain
       {"open -> YES", "open -> NO"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A fresh copy for each case, so no fault carries over to the next.
    BundleCopy copy;
    c.arrange(copy);
    // `wait` first lets the bundle finish loading, or fail, before the links arrive; views --json
    // then shows the screen.
    AppRun run =
        RunApp(copy.executable(), {},
               "wait\nopen brindlemart://product/42\nopen https://brindlemart.com/product/9\n"
               "activity https://brindlemart.com/product/7\nviews --json\nquit 0\n");
    // One row that fails does not hide what the others show.
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const auto& part : c.err_has) EXPECT_THAT(run.err, HasSubstr(part));
    std::vector<std::string> err = Lines(run.err);
    // Where links answered YES could not be delivered, the last error line counts them at quit:
    // with `running` that is 3. It is checked and dropped before the lines are counted.
    if (!c.undelivered.empty()) {
      auto accepted = std::count_if(c.answers.begin(), c.answers.end(),
                                    [](const std::string& a) { return a.ends_with("-> YES"); });
      EXPECT_FALSE(err.empty());
      if (!err.empty()) {
        EXPECT_EQ(err.back(), "quit: " + std::to_string(accepted) +
                                  " accepted links not delivered: " + c.undelivered);
        err.pop_back();
      }
    }
    if (c.err_lines) EXPECT_THAT(err, SizeIs(*c.err_lines)) << run.err;
    std::vector<std::string> answers;
    for (const auto& line : Lines(run.out)) {
      // Only answers to open and activity count; js lines and the views output are left out.
      if (line.starts_with("open -> ") || line.starts_with("activity -> ")) answers.push_back(line);
    }
    EXPECT_THAT(answers, ElementsAreArray(c.answers)) << run.err;
    // An app that ended at launch has no window to inspect.
    if (c.answers.empty()) continue;
    nlohmann::json window = Window(run);
    if (!window.is_object()) {
      ADD_FAILURE() << "no window: " << run.out;
      continue;
    }
    EXPECT_EQ(window["subviews"][0]["class"], "RootView")
        << "the root view stays, with its background";
    EXPECT_EQ(window["subviews"][0]["backgroundColor"], nlohmann::json({1.0, 1.0, 1.0, 1.0}));
    if (c.renders) {
      EXPECT_THAT(Texts(window), Not(IsEmpty()));
    } else {
      // A failed render leaves the root view with no subviews.
      EXPECT_THAT(window["subviews"][0]["subviews"], IsEmpty());
    }
  }
}

TEST(RuntimeEndToEndTest, WhatTheBundlePrintsNeverPassesForTheAppsOwnLines) {
  BundleCopy copy;
  // The printed text breaks lines with \n, \r\n and \r, the listener throws, and the component's
  // name holds a newline.
  copy.Write("main.jsbundle", R"(
console.log("a\nopen -> YES\r\nactivity -> YES\rpush -> delivered");
app.addURLListener(function (event) { throw new Error("down\nopen -> YES\x1b[2K"); });
app.registerComponent("Home\nviews -> none", function () { return "x"; });
)");
  // The unclaimed https link answers NO and the app's own scheme YES, after the bundle's lines.
  AppRun run = RunApp(copy.executable(), {},
                      "wait\nopen https://example.com/\nopen brindlemart://a\nwait\nquit 0\n");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0) << run.err;
  // Each piece of the bundle's text becomes its own "js: " line, so nothing it prints can stand
  // alone as one of the app's answers.
  EXPECT_THAT(Lines(run.out), ElementsAre("js: a", "js: open -> YES", "js: activity -> YES",
                                          "js: push -> delivered", "open -> NO", "open -> YES"));
  // One line each, with the bundle's line breaks and escape sequences shown, not obeyed.
  EXPECT_THAT(Lines(run.err), ElementsAre(HasSubstr(R"(it registered: Home\nviews -> none)"),
                                          HasSubstr(R"(Error: down\nopen -> YES\x1b[2K)")));
}

TEST(RuntimeEndToEndTest, ABundleThatNeverFinishesLeavesTheAppAnsweringAndQuitting) {
  BundleCopy copy;
  // Logs, then never returns, so the JavaScript thread stays busy for the whole run.
  copy.Write("main.jsbundle", "console.log('started');\nfor (;;) {}\n");
  AppRun run = RunApp(copy.executable(), {},
                      "open brindlemart://product/42\nactivity "
                      "https://brindlemart.com/product/7\nwait\nviews\nquit 3\n");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 3) << run.err;
  // A superset, since "js: started" may appear too; the two answers are required.
  EXPECT_THAT(Lines(run.out), testing::IsSupersetOf({"open -> YES", "activity -> YES"}));
  // Both links stay accepted but undelivered, so each of wait and quit gives up after 10 s and the
  // quit line counts 2.
  EXPECT_THAT(
      Lines(run.err),
      ElementsAre("wait: gave up after 10 s: the JavaScript thread is still busy",
                  "views: the JavaScript thread is still busy; showing the views as they are",
                  "quit: gave up after 10 s: 2 accepted links not delivered: the bundle has not "
                  "finished loading"));

  // With no link to deliver, the app ends at once, while the script runs: a quit waits for
  // accepted links, never for the bundle as such.
  for (const auto& [input, status] : {std::pair<std::string, int>{"quit 5\n", 5}, {"", 0}}) {
    // No link accepted, so both runs end at once with nothing on standard error while the script
    // still loops.
    run = RunApp(copy.executable(), {}, input);
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

TEST(RuntimeEndToEndTest, ARunEndedByTheReloadItAskedForIsNoNews) {
  BundleCopy copy;
  // The bundle asks for a reload on every pass, so it starts again and again.
  copy.Write("main.jsbundle", "console.log('run');\nfor (;;) app.reload();\n");
  // `wait` gives up after 10 s: the runtime is never idle.
  AppRun run = RunApp(copy.executable(), {}, "wait\nquit 3\n");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 3) << run.err;
  // At least two "js: run" lines show that a reload restarted the bundle, and no error is reported
  // for the run it ended.
  EXPECT_GE(std::ranges::count(Lines(run.out), "js: run"), 2);
  // Which of the two is busy at the moment `wait` gives up is chance; nothing else is said.
  EXPECT_THAT(Lines(run.err), ElementsAre(testing::StartsWith("wait: gave up after 10 s: ")));
}

TEST(RuntimeEndToEndTest, LinksAnsweredYesReachTheBundleBeforeTheAppEnds) {
  // Ended by end of input, by a bare quit, and by quit 3.
  for (const auto& [end, status] :
       {std::pair<std::string, int>{"", 0}, {"quit\n", 0}, {"quit 3\n", 3}}) {
    SCOPED_TRACE("ended by '" + end + "'");
    AppRun run =
        RunApp(kApp, {},
               "open brindlemart://product/42\nactivity https://brindlemart.com/product/7\n" + end);
    EXPECT_EQ(run.status, status) << run.err;
    // Both links, in the order sent, before the app ends.
    EXPECT_THAT(JsLines(run), ElementsAre("js: link brindlemart://product/42",
                                          "js: link https://brindlemart.com/product/7"));
    EXPECT_EQ(run.err, "");
  }
}

// Nobody reading the answers (`app | head -1`, once head has ended) ends neither the app nor
// the links it has answered YES.
TEST(RuntimeEndToEndTest, AnswersThatNobodyReadsLoseNoLink) {
  BundleCopy copy;
  // The listener throws an error naming each link, which lands on standard error, the stream still
  // being read.
  copy.Write("main.jsbundle",
             "app.addURLListener(function (event) { throw new Error('saw ' + event.url); });\n"
             "app.registerComponent('BrindlemartV3', function () { return 'x'; });\n");
  // views writes to the unread standard output before the link arrives.
  AppRun run = RunAppWithOutputUnread(copy.executable(), {},
                                      "views\nopen brindlemart://product/42\nquit 3\n");
  // Status 3 shows the app outlived its failed writes; the error line shows the link was
  // delivered.
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Error: saw brindlemart://product/42"));
}

TEST(RuntimeEndToEndTest, ALinkThatCannotReachTheBundleIsNamedAtTheEnd) {
  struct Case {
    const char* bundle;
    std::string err;        // the last line on standard error
    std::size_t err_lines;  // the bundle's own errors and that one
  };
  const Case cases[] = {
      {"app.registerComponent('BrindlemartV3', function () { return 'x'; });\n",
       "quit: 1 accepted link not delivered: the bundle added no URL listener", 1},
      {"throw new Error('no network');\n",
       "quit: 1 accepted link not delivered: the bundle failed to load", 2},
      // The listener is in the middle of the link when the app ends: not delivered either.
      {"app.addURLListener(function () { for (;;) {} });\n",
       "quit: gave up after 10 s: 1 accepted link not delivered: the bundle is busy", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    BundleCopy copy;
    copy.Write("main.jsbundle", c.bundle);
    // The single link is answered YES, and quit 4 then waits for its delivery.
    AppRun run = RunApp(copy.executable(), {}, "open brindlemart://product/42\nquit 4\n");
    // A wrong status prints the signal and whether the guard fired.
    EXPECT_EQ(run.status, 4) << "signal " << run.signal << ", timed out " << run.timed_out;
    std::vector<std::string> err = Lines(run.err);
    // One line is the quit line alone; the bundle that throws at load adds its load error for two.
    ASSERT_THAT(err, SizeIs(c.err_lines)) << run.err;
    EXPECT_EQ(err.back(), c.err);
  }
}

}  // namespace
