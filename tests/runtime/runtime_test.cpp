// The runtime in process: a bridge on a bundle folder of the test's own, a root view, and links
// through the linking handler, with the main loop run by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/console/Console.h"
#include "platform/foundation/MainLoop.h"
#include "platform/runtime/BridgeImpl.h"
#include "platform/runtime/BundleRun.h"
#include "platform/runtime/LinkingHandler.h"
#include "platform/runtime/RootView.h"
#include "runtime_fixture.h"

namespace runtime {
namespace {

using namespace std::string_literals;

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Logs each link its listener sees.
constexpr const char* kLinkLogger = R"(
app.addURLListener(function (event) { console.log("link", event.url); });
app.registerComponent("Shop", function () { return "shop"; });
)";

// Public, as the tables' cases act on it.
class RuntimeTest : public ::testing::Test {
 public:
  // Release comes first so that a JavaScript thread parked by HoldAt inside a console call can
  // leave it before the root view and then the bridge it was built on are let go.
  ~RuntimeTest() override {
    js_.Release();
    root_.reset();
    bridge_.reset();
  }

  // Creating the bridge already asks the delegate where the bundle is (the reload test expects one
  // request right after this call). Assigning a new bridge releases any earlier one held in
  // bridge_.
  void Start(std::shared_ptr<NSDictionary> launch_options = nullptr) {
    bridge_ = Bridge::initWithDelegate(delegate_, std::move(launch_options));
  }

  // The name "Shop" is the component every bundle here registers, and the properties reach its
  // render function as props, so {"name": "Ann"} renders "Hello Ann".
  void Show(std::shared_ptr<NSDictionary> properties = nullptr) {
    root_ = RootView::initWithBridge(bridge_, "Shop", std::move(properties));
    root_->setFrame(CGRectMake(0, 0, 390, 844));
  }

  ::testing::AssertionResult WaitForOutline(const std::string& outline) {
    // On a timeout the failure carries what the view shows, so the test output gives the actual
    // outline beside the expected one.
    if (MainLoop::Get().RunUntil([&] { return Outline(*root_) == outline; }, kPatience)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the root view shows " << Outline(*root_);
  }

  // Until the JavaScript thread and the main loop have nothing left to do: what the bundle
  // was going to log or render has been.
  void Settle() {
    // A single pass is not enough: once the main loop is idle, the JavaScript run may still be
    // working and may post logs or renders back to the main loop. The loop repeats until the main
    // loop is still idle after the run has gone idle.
    for (;;) {
      MainLoop::Get().RunUntil([] { return MainLoop::Get().IsIdle(); }, kPatience);
      // With no bridge, or a bridge with no run, only the main loop is waited on. An ASSERT here
      // ends Settle only, not the calling test.
      if (auto run = bridge_ ? bridge_->impl().run : nullptr)
        ASSERT_TRUE(run->WaitUntilIdle(kPatience));
      if (MainLoop::Get().IsIdle()) return;
    }
  }

  // A text NSURL refuses is recorded as a failure and still handed on as null. The result is the
  // handler's answer, whether it took the link.
  bool Open(const std::string& text) {
    auto url = NSURL::URLWithString(text);
    EXPECT_NE(url, nullptr) << text;
    return LinkingHandler::application(app_, url, nullptr);
  }

  // Links as the listeners of kLinkLogger log them.
  static std::vector<std::string> LinkLines(const std::vector<std::string>& urls) {
    std::vector<std::string> lines;
    for (const auto& url : urls) lines.push_back("js: link " + url);
    return lines;
  }

  // Built before and destroyed after bridge_ and root_, so every console and error line of each
  // bridge's life is seen.
  TempBundle bundle_;
  ErrorLog errors_;
  JsLines js_;
  // The bridge holds this only weakly, so resetting delegate_ leaves the bridge with no one to
  // ask. Cases replace it with a fresh delegate to start the request counts from zero.
  std::shared_ptr<TestDelegate> delegate_ = std::make_shared<TestDelegate>();
  std::shared_ptr<UIApplication> app_ = UIApplication::MakeShared();
  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<RootView> root_;
};

// Launch options and delegate are held differently: the options outlive the test's own reference,
// while the delegate does not.
TEST_F(RuntimeTest, HoldsTheDelegateWeaklyAndKeepsItsOwnLaunchOptions) {
  bundle_.Write("main.jsbundle", kLinkLogger);
  auto options = NSDictionary::dictionaryWithEntries(
      {{UIApplicationLaunchOptionsURLKey, NSURL::URLWithString("brindlemart://product/7")}});
  // Start gets a copy of the pointer, so the comparison below checks that the bridge holds the
  // very same dictionary.
  Start(options);
  EXPECT_EQ(bridge_->launchOptions(), options);
  // After the test drops its reference, a non-null result shows the bridge keeps a reference of
  // its own.
  options.reset();
  ASSERT_NE(bridge_->launchOptions(), nullptr);

  EXPECT_EQ(bridge_->delegate(), delegate_);
  delegate_.reset();
  EXPECT_EQ(bridge_->delegate(), nullptr);
  // Without a delegate there is nothing to ask where the bundle is.
  bridge_->reload();
  // This is checked without waiting, so the error line must be logged before reload returns.
  EXPECT_THAT(errors_.Lines(), ElementsAre(HasSubstr("no bundle to run")));
}

// Each case checks that a reload asks the delegate again, and that the new run starts with a fresh
// global ("fresh", never "stale"). It also checks that the same root view renders the new run's
// component.
TEST_F(RuntimeTest, AsksForTheLocationInsideCreationAndOnceForEachReloadAndRunsWhatItNames) {
  bundle_.Write("main.jsbundle", R"(
console.log("run main", globalThis.seen === undefined ? "fresh" : "stale");
globalThis.seen = true;
app.addURLListener(function (event) { if (event.url === "brindlemart://reload") app.reload(); });
app.registerComponent("Shop", function () { return "main"; });
)");
  bundle_.Write("other.jsbundle", R"(
console.log("run other", globalThis.seen === undefined ? "fresh" : "stale");
globalThis.seen = true;
app.addURLListener(function (event) { console.log("link", event.url); });
app.registerComponent("Shop", function () { return "other"; });
)");
  // The three ways a reload can be asked for, each run against a new bridge.
  struct Case {
    const char* how;
    std::function<void(RuntimeTest&)> reload;
  };
  const Case cases[] = {
      {"Bridge::reload", [](RuntimeTest& t) { t.bridge_->reload(); }},
      {"app.reload() from a listener",
       [](RuntimeTest& t) { EXPECT_TRUE(t.Open("brindlemart://reload")); }},
      {"the console's reload",
       [](RuntimeTest&) {
         // The console command runs on a thread of its own while this thread keeps the main loop
         // turning. Any work the command posts to the main thread can therefore run before done is
         // set.
         std::atomic<bool> done = false;
         std::thread console([&] {
           console::Execute("reload");
           done = true;
         });
         MainLoop::Get().RunUntil([&] { return done.load(); }, kPatience);
         console.join();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // A fresh delegate per case restarts requests at zero. The previous case's bridge was reset at
    // the end of its iteration.
    delegate_ = std::make_shared<TestDelegate>();
    Start();
    // Show comes only after this check, so the request here can only have been made by creation
    // itself.
    EXPECT_EQ(delegate_->requests, 1) << "asked before creation returns";
    Show();
    ASSERT_TRUE(WaitForOutline("\"main\""));
    // Held to check that the reload re-renders into this same view and does not make a new one.
    auto shown = root_;

    // From here on the delegate names other.jsbundle. Until now it answered with the default,
    // main.jsbundle.
    delegate_->answer = [&] { return NSURL::fileURLWithPath(bundle_.Path("other.jsbundle")); };
    c.reload(*this);
    // "fresh" shows that globalThis.seen, set by main's run, is gone, so the new run has a global
    // of its own.
    ASSERT_TRUE(js_.WaitFor("js: run other fresh"));
    EXPECT_TRUE(WaitForOutline("\"other\"")) << "the same root view shows the new run";
    EXPECT_EQ(root_, shown);
    EXPECT_EQ(bridge_->bundleURL()->path(), bundle_.Path("other.jsbundle"));

    EXPECT_TRUE(Open("brindlemart://after"));
    ASSERT_TRUE(js_.WaitFor("js: link brindlemart://after"));
    EXPECT_THAT(js_.LinesStartingWith("js: link"), ElementsAre("js: link brindlemart://after"))
        << "the link that asked for the reload is not handed to the new run";
    // Two requests means one at creation plus one for the reload, whichever way it was asked for.
    EXPECT_EQ(delegate_->requests, 2);
    EXPECT_EQ(delegate_->requests_off_main_thread, 0);
    EXPECT_THAT(js_.LinesStartingWith("js: run"),
                ElementsAre("js: run main fresh", "js: run other fresh"));
    // errors_ spans all cases, so this checks that no case so far has logged an error.
    EXPECT_THAT(errors_.Lines(), IsEmpty());

    // Root view before bridge, and lines cleared, so the next case's expectations start from
    // nothing.
    root_.reset();
    bridge_.reset();
    js_.Clear();
  }
}

// The first outline shows several rules at once. The false, null and undefined children are
// dropped, 7 becomes the text "7", and the absent vip makes that child undefined and dropped. The
// absent extra gives JSON.stringify(undefined), which String turns into "undefined".
TEST_F(RuntimeTest, RendersTheComponentAsNativeViewsAgainForNewPropertiesAndAfterEachLink) {
  bundle_.Write("main.jsbundle", R"(
var last = "none";
app.addURLListener(function (event) { last = event.url; });
app.registerComponent("Shop", function (props) {
  return {type: "screen", props: {}, children: [
    "Hello " + props.name,
    {type: "row", children: ["a", false, null, undefined, 7]},
    props.vip && {type: "badge", children: ["VIP"]},
    String(JSON.stringify(props.extra)),
    "link: " + last,
  ]};
});
)");
  Start();
  Show(NSDictionary::dictionaryWithEntries({{"name", NSString::stringWithUTF8String("Ann")}}));
  // Checked right after Show: the bundle runs on its own thread, so nothing is rendered yet.
  EXPECT_EQ(Outline(*root_), "") << "only the background until the bundle has run";
  EXPECT_TRUE(WaitForOutline(R"(screen{"Hello Ann",row{"a","7"},"undefined","link: none"})"));

  // New properties re-render the same component. The extra dictionary is written with n before
  // list, but the outline expects "list" before "n".
  root_->setAppProperties(NSDictionary::dictionaryWithEntries(
      {{"name", NSString::stringWithUTF8String("Bo")},
       {"vip", NSNumber::numberWithBool(true)},
       {"extra",
        NSDictionary::dictionaryWithEntries(
            {{"n", NSNumber::numberWithLongLong(3)},
             {"list", NSArray::arrayWithObjects({NSString::stringWithUTF8String("x")})}})}}));
  EXPECT_TRUE(WaitForOutline(
      R"(screen{"Hello Bo",row{"a","7"},badge{"VIP"},"{"list":["x"],"n":3}","link: none"})"));

  // The link changes no property, yet the outline below shows the listener's new value of last, so
  // the link must have led to a render.
  EXPECT_TRUE(Open("brindlemart://product/42"));
  EXPECT_TRUE(WaitForOutline(
      R"(screen{"Hello Bo",row{"a","7"},badge{"VIP"},"{"list":["x"],"n":3}","link: brindlemart://product/42"})"));
  EXPECT_THAT(errors_.Lines(), IsEmpty());
}

// Each case arranges one fault and expects exactly one error line without a line break. It then
// checks that a reload onto a good bundle still renders.
TEST_F(RuntimeTest, EachFaultGetsOneClearErrorLineAndALaterGoodBundleStillRuns) {
  struct Case {
    const char* fault;
    std::function<void(RuntimeTest&)> arrange;
    std::vector<std::string> line_has;
  };
  // Makes an arrange step that writes main.jsbundle, so the delegate's default answer finds the
  // faulty text.
  auto bundle_text = [](std::string text) {
    return [text](RuntimeTest& t) { t.bundle_.Write("main.jsbundle", text); };
  };
  auto location = [](std::function<std::shared_ptr<NSURL>(RuntimeTest&)> url) {
    // The answer keeps t by reference and url by value, and is called only when the bridge asks.
    return [url](RuntimeTest& t) { t.delegate_->answer = [&t, url] { return url(t); }; };
  };
  const Case cases[] = {
      {"no location",
       location([](RuntimeTest&) { return nullptr; }),
       {"no bundle to run", "no location"}},
      {"a location that is not a file",
       location([](RuntimeTest&) {
         return NSURL::URLWithString("https://brindlemart.com/main.jsbundle");
       }),
       {"no bundle to run", "not a file", "https://brindlemart.com/main.jsbundle"}},
      {"no file at the location",
       location(
           [](RuntimeTest& t) { return NSURL::fileURLWithPath(t.bundle_.Path("gone.jsbundle")); }),
       {"cannot read the bundle", "gone.jsbundle", "No such file"}},
      // Running as root reads a file whatever its mode, so a folder stands in for an unreadable
      // file.
      {"a folder at the location",
       [](RuntimeTest& t) {
         std::filesystem::create_directory(t.bundle_.Path("folder.jsbundle"));
         t.delegate_->answer = [&t] {
           return NSURL::fileURLWithPath(t.bundle_.Path("folder.jsbundle"));
         };
       },
       {"cannot read the bundle", "folder.jsbundle", "a folder, not a file"}},
      // Each of these would hold the read for ever, or without bound.
      {"a FIFO at the location",
       [](RuntimeTest& t) {
         ASSERT_EQ(mkfifo(t.bundle_.Path("fifo.jsbundle").c_str(), 0600), 0);
         t.delegate_->answer = [&t] {
           return NSURL::fileURLWithPath(t.bundle_.Path("fifo.jsbundle"));
         };
       },
       {"cannot read the bundle", "fifo.jsbundle", "not a regular file"}},
      {"a link to a device",
       [](RuntimeTest& t) {
         std::filesystem::create_symlink("/dev/zero", t.bundle_.Path("zero.jsbundle"));
         t.delegate_->answer = [&t] {
           return NSURL::fileURLWithPath(t.bundle_.Path("zero.jsbundle"));
         };
       },
       {"cannot read the bundle", "zero.jsbundle", "not a regular file"}},
      {"a file over the limit",
       [](RuntimeTest& t) {
         t.bundle_.Write("big.jsbundle", "");
         // 256u << 20 is 268435456, so the file is one byte past the limit without any bytes being
         // written.
         std::filesystem::resize_file(t.bundle_.Path("big.jsbundle"), (256u << 20) + 1);
         t.delegate_->answer = [&t] {
           return NSURL::fileURLWithPath(t.bundle_.Path("big.jsbundle"));
         };
       },
       {"cannot read the bundle", "big.jsbundle", "larger than 256 MB"}},
      {"an empty file", bundle_text(""), {"main.jsbundle is empty"}},
      {"a syntax error",
       bundle_text("var a = 1;\n\nvar = ;\n"),
       {"SyntaxError", "main.jsbundle:3"}},
      {"a throw at load",
       bundle_text("var a = 1;\nthrow new Error('no network');\n"),
       {"Error: no network", "main.jsbundle:2"}},
      {"a throw in render",
       bundle_text("app.registerComponent('Shop', function () {\n  throw new TypeError('bad "
                   "props');\n});\n"),
       {"render of component 'Shop'", "TypeError: bad props", "main.jsbundle:2"}},
      {"no component of that name",
       bundle_text("app.registerComponent('Other', function () { return 'x'; });"),
       {"no component named 'Shop'", "it registered: Other"}},
      {"a render result that is not an element",
       bundle_text("app.registerComponent('Shop', function () { return {children: []}; });"),
       {"render of component 'Shop' returned no valid element", "no string type"}},
      {"children that claim 2^32-1 slots and hold none",
       bundle_text("app.registerComponent('Shop', function () {\n"
                   "  var k = []; k.length = 4294967295;\n"
                   "  return {type: 'screen', children: k};\n});"),
       {"render of component 'Shop' returned no valid element",
        "'screen' element claim 4294967295 slots; a render has 20000 elements at most"}},
      // Text of the bundle's in an error line cannot start a line of its own.
      {"an element type with a line break",
       bundle_text("app.registerComponent('Shop', function () {\n"
                   "  return {type: 'row\\nopen -> YES', children: 5};\n});"),
       {R"(children of a 'row\nopen -> YES' element are not an array)"}},
      {"a component name with a line break",
       bundle_text("app.registerComponent('Other\\nopen -> YES', function () { return 'x'; });"),
       {R"(it registered: Other\nopen -> YES)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A local log counts only this case's lines. errors_ still collects every case.
    ErrorLog errors;
    delegate_ = std::make_shared<TestDelegate>();
    c.arrange(*this);
    Start();
    Show();
    // Waits for the first line, then settles so that any second line would have arrived before the
    // count of one is checked.
    ASSERT_TRUE(errors.WaitForCount(1));
    Settle();
    auto lines = errors.Lines();
    EXPECT_THAT(lines, SizeIs(1)) << "one line for one fault";
    // The escaped line-break cases rely on this: the line break written in the bundle must appear
    // as the two characters backslash and n.
    EXPECT_THAT(lines.front(), Not(HasSubstr("\n")));
    for (const auto& part : c.line_has) EXPECT_THAT(lines.front(), HasSubstr(part));
    // A fault leaves only the background: no partial render.
    EXPECT_EQ(Outline(*root_), "");

    bundle_.Write("good.jsbundle",
                  "app.registerComponent('Shop', function () { return 'recovered'; });");
    delegate_->answer = [this] { return NSURL::fileURLWithPath(bundle_.Path("good.jsbundle")); };
    // The reload reaches the same bridge that failed, so a fault must not leave it unable to run.
    bridge_->reload();
    EXPECT_TRUE(WaitForOutline("\"recovered\""));
    Settle();
    // Still one line: the recovery itself logs nothing.
    EXPECT_THAT(errors.Lines(), SizeIs(1));
    root_.reset();
    bridge_.reset();
  }
}

// The endless loop holds the JavaScript thread, so a link opened now can only be queued. It
// reaches the next run's listener after the reload.
TEST_F(RuntimeTest, ABundleThatNeverFinishesKeepsItsLinksAndGivesWayToAReload) {
  bundle_.Write("main.jsbundle", "console.log('started');\nfor (;;) {}\n");
  Start();  // returns although the bundle never will
  Show();
  ASSERT_TRUE(js_.WaitFor("js: started"));
  EXPECT_TRUE(Open("brindlemart://while-stuck"));
  // A zero wait only samples the run: it is busy, so it is not idle.
  EXPECT_FALSE(bridge_->impl().run->WaitUntilIdle(std::chrono::milliseconds(0)));

  bundle_.Write("main.jsbundle", kLinkLogger);
  bridge_->reload();
  EXPECT_TRUE(WaitForOutline("\"shop\""));
  EXPECT_TRUE(js_.WaitFor("js: link brindlemart://while-stuck"));
  EXPECT_THAT(errors_.Lines(), IsEmpty());

  // Ending a stuck run must not wait for the script.
  bundle_.Write("main.jsbundle", "for (;;) {}\n");
  // This reload and the teardown right after both meet a run that is looping; the test finishes
  // only if neither waits for it.
  bridge_->reload();
  root_.reset();
  bridge_.reset();
}

TEST_F(RuntimeTest, AReloadCutsShortARenderThatIsWalkingItsChildren) {
  // Each child is a getter that never returns: a walk that does not stop with the run would
  // take each one's time limit in turn, the whole array long.
  bundle_.Write("main.jsbundle", R"(
var children = [];
for (var i = 0; i < 20000; i++) {
  Object.defineProperty(children, i, {get: function () { console.log("walking"); for (;;) {} }});
}
app.registerComponent("Shop", function () { return {type: "screen", children: children}; });
)");
  Start();
  Show();
  // The first getter is now spinning. After the reload, a single "walking" line shows that the
  // walk never reached a second child.
  ASSERT_TRUE(js_.WaitFor("js: walking"));

  bundle_.Write("main.jsbundle", kLinkLogger);
  bridge_->reload();
  EXPECT_TRUE(WaitForOutline("\"shop\""));
  EXPECT_THAT(js_.Lines(), ElementsAre("js: walking"));
  EXPECT_THAT(errors_.Lines(), IsEmpty()) << "the cut is no fault of the bundle's";
}

// Drives the run directly, with no bridge. 100000 app.reload() calls within one run must reach
// reload_requested once.
TEST_F(RuntimeTest, ABundleThatAsksForReloadsWithoutEndAsksOncePerRun) {
  bundle_.Write("main.jsbundle",
                "for (var i = 0; i < 100000; i++) app.reload();\nconsole.log('asked');\n");
  // Atomic, as the callback may run on the run's thread while this thread reads the count.
  std::atomic<int> requests = 0;
  BundleRun::Callbacks callbacks;
  callbacks.evaluated = [] {};
  callbacks.reload_requested = [&requests] { ++requests; };
  callbacks.url_delivered = [] {};
  auto run = BundleRun::Start(bundle_.Path("main.jsbundle"), std::nullopt, callbacks);
  ASSERT_TRUE(js_.WaitFor("js: asked"));
  // Reading the count only once the run is idle means any later callback would already have been
  // counted.
  ASSERT_TRUE(run->WaitUntilIdle(kPatience));
  EXPECT_EQ(requests, 1);
  // Stop is called explicitly, as no bridge owns this run.
  run->Stop();
}

// The bundle sees four own names and no symbols on app, then tries to spoil each of them and the
// two double-underscore names. The link still reaches the first listener.
TEST_F(RuntimeTest, TheRuntimesOwnStateIsOutOfTheBundlesReach) {
  bundle_.Write("main.jsbundle", R"(
console.log("app has", Object.getOwnPropertyNames(app).sort().join(" "),
            Object.getOwnPropertySymbols(app).length);
app.addURLListener(function (event) { console.log("link", event.url); });
for (var i = 0; i < 1000; i++) app.addURLListener(function () { throw new Error("down"); });
app.registerComponent("Shop", function () { return "shop"; });
// What the bundle can reach it may spoil; nothing of the runtime's is among it.
Object.getOwnPropertyNames(app).forEach(function (name) {
  try { app[name].length = 4294967295; } catch (e) {}
});
app.__urlListeners = {length: 4294967295};
app.__components = {};
)");
  Start();
  Show();
  // The names come sorted, followed by 0, the count of own symbols.
  ASSERT_TRUE(js_.WaitFor("js: app has addURLListener initialURL registerComponent reload 0"));
  EXPECT_TRUE(WaitForOutline("\"shop\""));
  EXPECT_TRUE(Open("brindlemart://product/42"));
  ASSERT_TRUE(js_.WaitFor("js: link brindlemart://product/42"));
  // The first throwing listener gets a line of its own. The other 999 are folded into one count,
  // so 1000 failures give two lines.
  Settle();
  // A thousand listeners failing on one link make two lines, not a thousand.
  EXPECT_THAT(errors_.Lines(),
              ElementsAre(AllOf(HasSubstr("a URL listener"), HasSubstr("Error: down")),
                          HasSubstr("999 more URL listener(s) on the same link")));
}

TEST_F(RuntimeTest, AHundredMegabyteBundleLoadsOnItsThreadAndRenders) {
  {
    std::ofstream file(bundle_.Path("main.jsbundle"), std::ios::binary);
    file << "/*";
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) file << block;
    file << "*/\n" << kLinkLogger;
  }
  Start();
  Show();
  // The link is opened before the large bundle has run, so it must be kept until the listener
  // exists.
  EXPECT_TRUE(Open("brindlemart://product/42"));
  EXPECT_TRUE(WaitForOutline("\"shop\""));
  EXPECT_TRUE(js_.WaitFor("js: link brindlemart://product/42"));
  EXPECT_THAT(errors_.Lines(), IsEmpty());
}

// The s suffix keeps the NUL inside the std::string; a plain literal would end the text at the
// NUL. The bundle text is built by concatenation, so the NUL is written into the file as a raw
// byte.
TEST_F(RuntimeTest, BundleTextRunsAsWrittenWhateverItsBytes) {
  struct Case {
    const char* what;
    std::string literal;  // inside the bundle's double quotes
    std::string logged;
  };
  const Case cases[] = {
      {"ASCII", "plain", "plain"},
      {"well-formed UTF-8", "\xe2\x82\xac \xc3\xbc \xf0\x9f\x92\xa5",
       "\xe2\x82\xac \xc3\xbc \xf0\x9f\x92\xa5"},
      {"a malformed sequence", "a\xff\xc3z", "a\xef\xbf\xbd\xef\xbf\xbdz"},
      {"a NUL", "x\0y"s, "x\0y"s},
      {"a NUL and UTF-8", "\xe2\x82\xac\0\xe2\x82\xac"s, "\xe2\x82\xac\0\xe2\x82\xac"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    js_.Clear();
    // No case holds a quote or backslash, so each literal sits inside the double quotes exactly as
    // given.
    bundle_.Write("main.jsbundle", "console.log(\"" + c.literal + "\");\n");
    Start();
    ASSERT_TRUE(js_.WaitFor("js: " + c.logged));
    // Each case starts a new bridge on the rewritten file, as the previous run is let go here.
    bridge_.reset();
  }
  EXPECT_THAT(errors_.Lines(), IsEmpty());
}

TEST_F(RuntimeTest, KeepsTheOrderOfManyLinksOnTheJavaScriptThread) {
  bundle_.Write("main.jsbundle", kLinkLogger);
  std::vector<std::string> urls;
  for (int i = 0; i < 300; ++i) urls.push_back("brindlemart://product/" + std::to_string(i));
  Start();
  // Some come before the bundle has run, some while it takes them.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Open(urls[i]));
  ASSERT_TRUE(js_.WaitFor(LinkLines({urls[0]})[0]));
  for (int i = 100; i < 300; ++i) ASSERT_TRUE(Open(urls[i]));
  ASSERT_TRUE(js_.WaitFor(LinkLines({urls.back()})[0]));
  Settle();
  // The whole list must match exactly: all 300 links in order, each once, and no other line.
  EXPECT_THAT(js_.Lines(), ElementsAreArray(LinkLines(urls)));
  // Every listener call logged off the main thread, so links are handed to the bundle on its own
  // thread.
  EXPECT_EQ(js_.LinesOnTheMainThread(), 0);
}

TEST_F(RuntimeTest, EachListenerSeesEachLinkOnceInOrderAcrossReloads) {
  bundle_.Write("main.jsbundle", R"(
console.log("run");
app.addURLListener(function (event) { console.log("first", event.url); });
app.addURLListener(function (event) { console.log("second", event.url); });
)");
  // Two passes of 4 batches of 5 links, with a reload after each of the first three batches: 20
  // links over four runs. In the first pass the reloads meet links still on their way; in the
  // second, links already seen.
  for (bool seen_before_reload : {false, true}) {
    SCOPED_TRACE(seen_before_reload ? "reload after the links are seen"
                                    : "reload while they are on their way");
    js_.Clear();
    Start();
    std::vector<std::string> urls;
    for (int batch = 0; batch < 4; ++batch) {
      for (int i = 0; i < 5; ++i) {
        urls.push_back("brindlemart://item/" + std::to_string(batch) + "-" + std::to_string(i));
        ASSERT_TRUE(Open(urls.back()));
      }
      if (seen_before_reload) ASSERT_TRUE(js_.WaitFor("js: second " + urls.back()));
      if (batch < 3) bridge_->reload();
    }
    ASSERT_TRUE(js_.WaitFor("js: second " + urls.back()));
    Settle();
    std::vector<std::string> first, second;
    for (const auto& url : urls) {
      first.push_back("js: first " + url);
      second.push_back("js: second " + url);
    }
    // Each listener must log each of the 20 links exactly once and in order: none dropped or
    // repeated across the three reloads.
    EXPECT_THAT(js_.LinesStartingWith("js: first"), ElementsAreArray(first));
    EXPECT_THAT(js_.LinesStartingWith("js: second"), ElementsAreArray(second));
    bridge_.reset();
  }
}

TEST_F(RuntimeTest, ALinkWhoseListenerAReloadCutsOffGoesToTheNextRun) {
  bundle_.Write("main.jsbundle", R"(
app.addURLListener(function (event) {
  console.log("got", event.url);
  if (/stuck/.test(event.url)) for (;;) {}
});
)");
  Start();
  // The stuck link holds its listener for ever, so "after" is still queued behind it when the
  // reload comes.
  ASSERT_TRUE(Open("brindlemart://stuck"));
  ASSERT_TRUE(Open("brindlemart://after"));
  ASSERT_TRUE(js_.WaitFor("js: got brindlemart://stuck"));

  bundle_.Write("main.jsbundle", kLinkLogger);
  bridge_->reload();
  ASSERT_TRUE(js_.WaitFor("js: link brindlemart://after"));
  Settle();
  // The stuck link's listener never finished, so the new run gets it again, before "after". The
  // old run's "got" lines are not counted here.
  EXPECT_THAT(js_.LinesStartingWith("js: link"),
              ElementsAreArray(LinkLines({"brindlemart://stuck", "brindlemart://after"})));
}

TEST_F(RuntimeTest, LinksBeforeAnyListenerWaitForTheFirstOneInOrder) {
  // As a screen does that listens once it is shown: the listener comes with the first render.
  bundle_.Write("main.jsbundle", R"(
var listening = false;
app.registerComponent("Shop", function () {
  if (!listening) {
    listening = true;
    console.log("adding a listener");
    app.addURLListener(function (event) { console.log("link", event.url); });
  }
  return "shop";
});
)");
  // Set before Start, so the JavaScript thread is held the first time the render adds its
  // listener.
  js_.HoldAt("js: adding a listener");
  Start();
  // Opened before Show, so no render has run and no listener exists yet.
  EXPECT_TRUE(Open("brindlemart://a"));
  EXPECT_TRUE(Open("brindlemart://b"));
  Show();
  ASSERT_TRUE(js_.WaitUntilHeld());
  // Opened while the thread is held inside the render, just before addURLListener runs.
  EXPECT_TRUE(Open("brindlemart://c"));  // while the listener is being added
  js_.Release();
  ASSERT_TRUE(js_.WaitFor("js: link brindlemart://c"));
  Settle();
  // a and b waited for the first listener, and c arrived while it was being added. All three come
  // in the order opened.
  EXPECT_THAT(
      js_.LinesStartingWith("js: link"),
      ElementsAreArray(LinkLines({"brindlemart://a", "brindlemart://b", "brindlemart://c"})));
}

TEST_F(RuntimeTest, HostileLinkTextArrivesUnchangedAsDataAndRunsNothing) {
  bundle_.Write("main.jsbundle", R"(
app.addURLListener(function (event) { console.log("got", typeof event.url, event.url); });
)");
  const std::string pwned = "console.log('PWNED')";
  // Each text is built to break out of some kind of quoting or markup if it were pasted into
  // script. One holds 1048576 'a' characters before the same tail.
  const std::vector<std::string> texts = {
      "brindlemart://x?q=');" + pwned + ";//",
      "brindlemart://x?q=\");" + pwned + ";//",
      "brindlemart://x?q=\\');" + pwned + ";//\\",
      "brindlemart://x#</script><script>" + pwned + "</script>",
      "brindlemart://x?q=${" + pwned + "}`+" + pwned + "+`",
      "brindlemart://x?q=%27%29%3B" + pwned + "%3B%2F%2F%00%E2%80%A8",
      "brindlemart://x?q=\xe2\x80\xa8" + pwned + "\xe2\x80\xa9",
      "brindlemart://x?q=\0');"s + pwned + "//",
      "brindlemart://x?q=" + std::string(1 << 20, 'a') + "');" + pwned + "//",
  };
  Start();
  // The bridge carries any text; NSURL would refuse some of these before they got here.
  for (const auto& text : texts) bridge_->impl().DeliverURL(text);
  EXPECT_TRUE(Open("brindlemart://x?q=');" + pwned + ";//"));
  // The last text opened through Open equals the first text delivered, so its line must come
  // twice.
  ASSERT_TRUE(js_.WaitFor("js: got string brindlemart://x?q=');" + pwned + ";//", 2));
  Settle();
  std::vector<std::string> expected;
  for (const auto& text : texts) expected.push_back("js: got string " + text);
  expected.push_back("js: got string brindlemart://x?q=');" + pwned + ";//");
  // Exact equality with one "got string" line per text shows each arrived as a string, unchanged,
  // and that no "PWNED" line of its own was ever logged.
  EXPECT_EQ(js_.Lines(), expected);
  EXPECT_THAT(errors_.Lines(), IsEmpty());
}

TEST_F(RuntimeTest, TheLaunchLinkIsSeenOnce) {
  const std::string launch = "brindlemart://product/7";
  const std::string later = "brindlemart://later";
  struct Case {
    const char* name;
    bool as_activity;
    bool bundle_reads_it;
    bool opened_again;  // by the person, after the launch
    std::vector<std::string> lines;
  };
  // Reading initialURL takes the launch link, so the listener does not get it. Left unread, the
  // listener gets it once, although the launch link arrives twice.
  const Case cases[] = {
      {"a launch URL the bundle reads",
       false,
       true,
       false,
       {"js: initial " + launch, "js: link " + later}},
      {"a launch URL the bundle leaves",
       false,
       false,
       false,
       {"js: link " + launch, "js: link " + later}},
      {"a launch activity the bundle reads",
       true,
       true,
       false,
       {"js: initial " + launch, "js: link " + later}},
      {"a launch activity the bundle leaves",
       true,
       false,
       false,
       {"js: link " + launch, "js: link " + later}},
      {"a launch URL read, then opened again",
       false,
       true,
       true,
       {"js: initial " + launch, "js: link " + launch, "js: link " + later}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    js_.Clear();
    bundle_.Write(
        "main.jsbundle",
        std::string(c.bundle_reads_it ? "console.log('initial', app.initialURL());\n" : "") +
            kLinkLogger);
    auto url = NSURL::URLWithString(launch);
    auto activity = NSUserActivity::initWithActivityType(NSUserActivityTypeBrowsingWeb);
    activity->setWebpageURL(url);
    // The activity form nests the activity inside the user-activity dictionary of the launch
    // options.
    auto options =
        c.as_activity
            ? NSDictionary::dictionaryWithEntries(
                  {{UIApplicationLaunchOptionsUserActivityDictionaryKey,
                    NSDictionary::dictionaryWithEntries(
                        {{UIApplicationLaunchOptionsUserActivityKey, activity}})}})
            : NSDictionary::dictionaryWithEntries({{UIApplicationLaunchOptionsURLKey, url}});
    // As iOS does: the launch, then at once the same link through its callback.
    Start(options);
    // The same link again through the open callback, right after launch. The expected lines show
    // it is not delivered a second time.
    if (c.as_activity) {
      EXPECT_TRUE(LinkingHandler::application(app_, activity, nullptr));
    } else {
      EXPECT_TRUE(Open(launch));
    }
    // After settling, opening the launch link again is a new open, and the listener gets it even
    // though initialURL was read.
    if (c.opened_again) {
      Settle();
      EXPECT_TRUE(Open(launch));
    }
    EXPECT_TRUE(Open(later));
    ASSERT_TRUE(js_.WaitFor("js: link " + later));
    Settle();
    EXPECT_EQ(js_.Lines(), c.lines);
    bridge_.reset();
  }
}

TEST_F(RuntimeTest, TakesTheAppsOwnLinksAndEveryActivityAndNeverRestores) {
  bundle_.Write("main.jsbundle", kLinkLogger);
  struct Case {
    std::string url;
    const char* activity_type;  // null: the system opens the URL
    bool answer;
    bool delivered;
  };
  // Own scheme and https on the entitled host are taken whatever their case. The www host, a host
  // that only starts with the entitled name, plain http, other hosts and the sign-in scheme are
  // refused. Browsing activities are taken for any host. The other activity type is answered true
  // but never delivered.
  const Case cases[] = {
      {"brindlemart://product/42", nullptr, true, true},
      {"BrindleMart://product/43", nullptr, true, true},
      {"https://brindlemart.com/product/44", nullptr, true, true},
      {"https://BRINDLEMART.com/product/45", nullptr, true, true},
      {"https://www.brindlemart.com/product/46", nullptr, false, false},
      {"https://brindlemart.com.example.net/product/47", nullptr, false, false},
      {"http://brindlemart.com/product/48", nullptr, false, false},
      {"https://example.com/product/49", nullptr, false, false},
      {std::string(TempBundle::kSignInScheme) + ":/oauth2redirect?code=1", nullptr, false, false},
      {"https://brindlemart.com/product/50", NSUserActivityTypeBrowsingWeb, true, true},
      {"https://example.com/elsewhere", NSUserActivityTypeBrowsingWeb, true, true},
      {"https://brindlemart.com/product/51", "com.brindlemart.view-product", true, false},
  };
  Start();
  int restorations = 0;
  UIApplicationRestorationHandler restore = [&](const std::shared_ptr<NSArray>&) {
    ++restorations;
  };
  std::vector<std::string> delivered;
  for (const Case& c : cases) {
    // The trace names the URL and, for an activity, its type.
    SCOPED_TRACE(c.url + (c.activity_type ? std::string(" as ") + c.activity_type : ""));
    auto url = NSURL::URLWithString(c.url);
    ASSERT_NE(url, nullptr);
    bool answer;
    if (c.activity_type) {
      auto activity = NSUserActivity::initWithActivityType(c.activity_type);
      activity->setWebpageURL(url);
      answer = LinkingHandler::application(app_, activity, restore);
    } else {
      answer = LinkingHandler::application(app_, url, nullptr);
    }
    EXPECT_EQ(answer, c.answer);
    // Expectations use NSURL's absoluteString, so whatever NSURL makes of the text is the same on
    // both sides.
    if (c.delivered) delivered.push_back(url->absoluteString());
  }
  // Refused links log nothing to wait for, so a last accepted link marks the point by which every
  // delivered link has been logged.
  EXPECT_TRUE(Open("brindlemart://end"));
  delivered.push_back("brindlemart://end");
  ASSERT_TRUE(js_.WaitFor("js: link brindlemart://end"));
  Settle();
  EXPECT_EQ(js_.Lines(), LinkLines(delivered));
  // restore is passed with each activity, and nothing may call it.
  EXPECT_EQ(restorations, 0);
}

}  // namespace
}  // namespace runtime
