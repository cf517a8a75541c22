/*
 * Tests a UIKit-style layer: windows showing their root controller's view and becoming key, view
 * trees dumped as JSON and as indented text, and application delegate callbacks routed through
 * interposers. Most tests start with UIApplication::MakeShared, and the first test shows that a
 * window created afterwards is listed in that application's windows. Delegates and interposers log
 * each call into a shared Recorder so a test can check call order as well as the returned answer.
 */
#include "platform/uikit/UIKit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/console/Console.h"

namespace {

// A new window is listed by the application at once, but stays hidden and not key until
// makeKeyAndVisible. The root view's own frame (5,5,1,1) is replaced by the window's bounds,
// 0,0,320,480.
TEST(UIWindowTest, ShowsItsRootViewControllersViewFullSizeOnceMadeKey) {
  auto application = UIApplication::MakeShared();
  auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(application->keyWindow(), nullptr);
  EXPECT_EQ(application->windows(), std::vector<std::shared_ptr<UIWindow>>{window});

  auto view = UIView::initWithFrame(CGRectMake(5, 5, 1, 1));
  auto controller = UIViewController::New();
  controller->setView(view);
  window->setRootViewController(controller);
  EXPECT_EQ(view->superview(), window);
  EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 480));

  window->makeKeyAndVisible();
  EXPECT_FALSE(window->isHidden());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(application->keyWindow(), window);

  // Replacing the root takes the old view out of the window.
  auto replacement = UIViewController::New();
  replacement->setView(UIView::initWithFrame(CGRectZero));
  window->setRootViewController(replacement);
  EXPECT_EQ(view->superview(), nullptr);
  // The replacement controller's view is now the window's only subview.
  EXPECT_EQ(window->subviews().size(), 1u);
}

// The JSON dump and the text dump describe the same tree, so both are checked against one window,
// one plain view and one label.
TEST(UIViewTest, DescribesItsTreeWithClassFrameColourAndText) {
  UIApplication::MakeShared();
  auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 10, 20));
  auto controller = UIViewController::New();
  auto content = UIView::initWithFrame(CGRectZero);
  content->setBackgroundColor(UIColor::initWithRed(1, 0.5, 0, 1));
  content->addSubview(UILabel::initWithText("Quote \" and \\ and \xF0\x9F\x9B\x92"));
  controller->setView(content);
  window->setRootViewController(controller);
  window->makeKeyAndVisible();

  nlohmann::json tree = DescribeViewTree(*window);
  EXPECT_EQ(tree["class"], "UIWindow");
  EXPECT_EQ(tree["key"], true);
  EXPECT_EQ(tree["visible"], true);
  EXPECT_EQ(tree["frame"], nlohmann::json({0.0, 0.0, 10.0, 20.0}));
  EXPECT_EQ(tree["rootViewController"]["class"], "UIViewController");
  const auto& view = tree["subviews"][0];
  EXPECT_EQ(view["backgroundColor"], nlohmann::json({1.0, 0.5, 0.0, 1.0}));
  EXPECT_EQ(view["subviews"][0]["class"], "UILabel");
  EXPECT_EQ(view["subviews"][0]["text"], "Quote \" and \\ and \xF0\x9F\x9B\x92");
  // Parsing the dump again gives an equal tree, so the escaped quote and backslash and the
  // multibyte bytes survive serialisation.
  EXPECT_EQ(nlohmann::json::parse(tree.dump()), tree);

  // Each line is indented two spaces per level. Frame and backgroundColor come first, then the
  // other keys in sorted order, which is how nlohmann::json objects keep them. Strings keep their
  // JSON escaping, and a label with no frame shows zeros.
  EXPECT_EQ(DescribeViewTreeAsText(*window),
            "UIWindow frame=[0.0,0.0,10.0,20.0] backgroundColor=null key=true "
            "rootViewController={\"class\":\"UIViewController\"} visible=true\n"
            "  UIView frame=[0.0,0.0,10.0,20.0] backgroundColor=[1.0,0.5,0.0,1.0]\n"
            "    UILabel frame=[0.0,0.0,0.0,0.0] backgroundColor=null "
            "text=\"Quote \\\" and \\\\ and \xF0\x9F\x9B\x92\"\n");
}

// Counts how often a dump asks it for its description.
class CountingView : public UIView {
 public:
  // Overrides the hook that both dumps call once per view. It counts the calls and records the
  // depth so the deepest JSON node can be recognised.
  void describeInto(nlohmann::json& description) const override {
    ++described;
    description["depth"] = depth;
  }
  int depth = 0;
  // Mutable because describeInto is const.
  mutable int described = 0;
};

TEST(UIViewTest, EachDumpDescribesEachViewOnceHoweverDeepTheTree) {
  // As deep as a render may nest.
  std::vector<std::shared_ptr<CountingView>> chain;
  // Builds 65 views (depths 0 to 64), each one the only subview of the view before it.
  for (int depth = 0; depth <= 64; ++depth) {
    chain.push_back(std::make_shared<CountingView>());
    chain.back()->depth = depth;
    if (depth > 0) chain[depth - 1]->addSubview(chain.back());
  }
  const std::string text = DescribeViewTreeAsText(*chain.front());
  for (const auto& view : chain) EXPECT_EQ(view->described, 1) << "depth " << view->depth;
  // One line per view gives 65 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 65);
  // The view at depth 64 is indented 2 × 64 = 128 spaces, and its class column reads ? for this
  // subclass.
  EXPECT_NE(text.find("\n" + std::string(128, ' ') + "? frame="), std::string::npos);

  nlohmann::json tree = DescribeViewTree(*chain.front());
  // The JSON dump calls describeInto once more per view, so every counter is now 2.
  for (const auto& view : chain) EXPECT_EQ(view->described, 2) << "depth " << view->depth;
  // Follows the first subview 64 times to reach the deepest node.
  for (int depth = 0; depth < 64; ++depth) tree = tree["subviews"][0];
  EXPECT_EQ(tree["depth"], 64);
}

// A delegate that records the order of what reaches it.
struct Recorder {
  std::vector<std::string> calls;
};

// Implements only the URL-opening callback. The recorder is a raw pointer, so it must outlive the
// delegate.
struct OpeningDelegate : NSObject, UIApplicationDelegate, UIApplicationDelegate::OpeningURLs {
  explicit OpeningDelegate(Recorder* recorder, bool answer) : recorder(recorder), answer(answer) {}
  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&,
                   const std::shared_ptr<NSDictionary>&) override {
    recorder->calls.push_back("delegate");
    return answer;
  }
  Recorder* recorder;
  bool answer;
};

// Answers both the URL callback and the user-activity callback with the same fixed answer.
struct Interposer : UIApplicationDelegateInterposer {
  Interposer(Recorder* recorder, bool answer) : recorder(recorder), answer(answer) {}
  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&,
                   const std::shared_ptr<NSDictionary>&) override {
    recorder->calls.push_back("interposer");
    return answer;
  }
  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSUserActivity>&,
                   const UIApplicationRestorationHandler&) override {
    recorder->calls.push_back("interposer");
    return answer;
  }
  Recorder* recorder;
  bool answer;
};

TEST(UIApplicationTest, InterposersSeeACallBeforeTheDelegateAndAnyYesAnswersYes) {
  struct Case {
    bool interposer, delegate, answer;
  };
  for (const Case& c :
       {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    Recorder recorder;
    auto application = UIApplication::MakeShared();
    application->setDelegate(std::make_shared<OpeningDelegate>(&recorder, c.delegate));
    application->attachDelegateInterposer(std::make_shared<Interposer>(&recorder, c.interposer));
    EXPECT_EQ(application->sendOpenURLToDelegate(NSURL::URLWithString("brindlemart://a"), nullptr),
              c.answer);
    // The interposer is called first, and the delegate is still called even after the interposer
    // has answered yes.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"interposer", "delegate"}));
  }
}

// No interposer is attached here, so only the delegate's own callbacks could run.
TEST(UIApplicationTest, ACallbackTheDelegateDoesNotImplementIsNotMade) {
  Recorder recorder;
  auto application = UIApplication::MakeShared();
  auto delegate = std::make_shared<OpeningDelegate>(&recorder, true);
  application->setDelegate(delegate);
  EXPECT_TRUE(ConformsToUIApplicationDelegate(*delegate));
  EXPECT_FALSE(RespondsTo<UIApplicationDelegate::ContinuingUserActivities>(*delegate));
  // The delegate does not implement the user-activity callback, so the send returns false without
  // calling anything.
  EXPECT_FALSE(application->sendUserActivityToDelegate(
      NSUserActivity::initWithActivityType(NSUserActivityTypeBrowsingWeb), {}));
  EXPECT_TRUE(application->sendLaunchToDelegate(nullptr));  // launch accepted by default
  // An empty log shows that neither send fell back to the delegate's URL callback.
  EXPECT_TRUE(recorder.calls.empty());
}

struct ThrowingDelegate : NSObject, UIApplicationDelegate, UIApplicationDelegate::OpeningURLs {
  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&,
                   const std::shared_ptr<NSDictionary>&) override {
    throw NSException(NSInvalidArgumentException, "no such product");
  }
};

// EXPECT_EXIT runs the send in a child process. The parentheses are escaped because the expected
// message is a regex, and it ends with the selector-style name of the failing callback.
TEST(UIApplicationDeathTest, AnExceptionEscapingACallbackEndsTheAppNamingTheCallback) {
  auto application = UIApplication::MakeShared();
  application->setDelegate(std::make_shared<ThrowingDelegate>());
  EXPECT_EXIT(application->sendOpenURLToDelegate(NSURL::URLWithString("brindlemart://a"), nullptr),
              ::testing::ExitedWithCode(kUncaughtExceptionExitStatus),
              "Terminating app due to uncaught exception 'NSInvalidArgumentException', reason: 'no "
              "such product' \\(in application:openURL:options:\\)");
}

}  // namespace
