// The application delegate against recording doubles of the runtime and the SDKs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AppDelegate.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/RootView.h"
#include "recording_platform.h"

namespace {

using ::testing::ElementsAre;

// Gives each test a reset recording platform, a 390 by 844 main screen, a shared application, and
// an AppDelegate made through its registered class and set as that application's delegate.
class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingPlatform::Reset();
    UIScreen::SetMainScreenBounds(CGRectMake(0, 0, 390, 844));
    application_ = UIApplication::MakeShared();
    // The delegate is made through the runtime's class registry. dynamic_pointer_cast yields null
    // if the result is not an AppDelegate, which the first test checks.
    delegate_ = std::dynamic_pointer_cast<AppDelegate>(objc::ClassOf<AppDelegate>()->make());
    application_->setDelegate(delegate_);
  }

  std::shared_ptr<UIApplication> application_;
  std::shared_ptr<AppDelegate> delegate_;
};

// --- the object and its window property ---

TEST_F(AppDelegateTest, IsMadeFromItsRegisteredClassWithNoWindow) {
  ASSERT_NE(delegate_, nullptr);
  EXPECT_EQ(objc::ClassOfObject(*delegate_)->name, "AppDelegate");
  EXPECT_EQ(delegate_->window(), nullptr);
  EXPECT_TRUE(application_->windows().empty());  // asking created none
}

TEST_F(AppDelegateTest, DeclaresTheDelegateProtocolAndAnswersOnlyItsOwnCallbacks) {
  EXPECT_TRUE(ConformsToUIApplicationDelegate(*delegate_));
  EXPECT_TRUE(RespondsTo<UIApplicationDelegate::Launching>(*delegate_));
  EXPECT_TRUE(RespondsTo<UIApplicationDelegate::OpeningURLs>(*delegate_));
  EXPECT_TRUE(RespondsTo<UIApplicationDelegate::ContinuingUserActivities>(*delegate_));
  EXPECT_TRUE(RespondsTo<UIApplicationDelegate::Window>(*delegate_));
  EXPECT_FALSE(RespondsTo<UIApplicationDelegate::ReceivingRemoteNotifications>(*delegate_));
  // The delegate is also a BridgeDelegate, which the launch hands to the bridge.
  EXPECT_NE(dynamic_cast<runtime::BridgeDelegate*>(delegate_.get()), nullptr);
}

TEST_F(AppDelegateTest, WindowPropertyHoldsStronglyAndGivesUpWhatItReplaces) {
  auto first = UIWindow::initWithFrame(CGRectZero);
  std::weak_ptr<UIWindow> first_alive = first;
  delegate_->setWindow(first);
  EXPECT_EQ(delegate_->window(), first);
  EXPECT_EQ(delegate_->window(), delegate_->window());  // the same object, never a copy
  // There are two owners: the test's first and the delegate's property.
  EXPECT_EQ(first.use_count(), 2);

  delegate_->setWindow(first);  // storing the held window keeps it held, once
  EXPECT_EQ(first.use_count(), 2);

  auto second = UIWindow::initWithFrame(CGRectZero);
  first.reset();
  delegate_->setWindow(second);  // another window gives the old one up
  // The test's reference was dropped, so the delegate held the only one, and replacing it destroys
  // the first window.
  EXPECT_TRUE(first_alive.expired());
  EXPECT_EQ(delegate_->window(), second);
  EXPECT_FALSE(second->isKeyWindow());  // storing neither shows it nor makes it key
  EXPECT_TRUE(second->isHidden());

  delegate_->setWindow(nullptr);
  EXPECT_EQ(delegate_->window(), nullptr);
  // After clearing, only the test holds the second window.
  EXPECT_EQ(second.use_count(), 1);
}

TEST_F(AppDelegateTest, DestroyingTheDelegateReleasesItsWindowOnce) {
  auto window = UIWindow::initWithFrame(CGRectZero);
  delegate_->setWindow(window);
  // The application also holds the delegate, so it is detached first; resetting delegate_ then
  // destroys the delegate.
  application_->setDelegate(nullptr);
  delegate_.reset();
  // Only the test's reference remains.
  EXPECT_EQ(window.use_count(), 1);
}

// --- launch ---

TEST_F(AppDelegateTest, LaunchConfiguresTheSDKOnlyWithoutADefaultApp) {
  struct Case {
    bool has_default_app;
    std::vector<std::string> calls;
  };
  for (const Case& c : {Case{false, {"defaultApp", "configure", "bridge", "sourceURL", "rootView"}},
                        Case{true, {"defaultApp", "bridge", "sourceURL", "rootView"}}}) {
    // Gives a fresh platform and delegate, so calls records only this launch.
    SetUp();
    // This must be set after SetUp, which resets it.
    RecordingPlatform::Get().has_default_app = c.has_default_app;
    EXPECT_TRUE(delegate_->application(application_, nullptr));
    EXPECT_EQ(RecordingPlatform::Get().calls, c.calls);
  }
}

TEST_F(AppDelegateTest, LaunchHandsTheLaunchOptionsToTheBridgeUnchanged) {
  auto url = NSURL::URLWithString("brindlemart://product/9");
  auto activity = NSUserActivity::initWithActivityType(NSUserActivityTypeBrowsingWeb);
  // The options are null, empty, carrying a URL, and carrying a nested user-activity dictionary.
  for (const auto& options :
       {std::shared_ptr<NSDictionary>(), NSDictionary::dictionary(),
        NSDictionary::dictionaryWithEntries({{UIApplicationLaunchOptionsURLKey, url}}),
        NSDictionary::dictionaryWithEntries(
            {{UIApplicationLaunchOptionsUserActivityDictionaryKey,
              NSDictionary::dictionaryWithEntries(
                  {{UIApplicationLaunchOptionsUserActivityKey, activity}})}})}) {
    SetUp();
    EXPECT_TRUE(delegate_->application(application_, options));
    // shared_ptr equality compares stored pointers, so the bridge was given the very dictionary.
    EXPECT_EQ(RecordingPlatform::Get().bridge_launch_options, options);
  }
}

TEST_F(AppDelegateTest, TheBridgeAsksForTheBundleInsideItsCreationBeforeAnyWindowOrRootView) {
  bool asked = false;
  // The hook runs inside Bridge::reload, which the recording initWithDelegate calls before
  // returning, so it sees the launch midway: no window is stored and no root view is made yet.
  RecordingPlatform::Get().on_source_url_request = [&] {
    asked = true;
    EXPECT_TRUE(MainLoop::IsMainThread());
    EXPECT_EQ(delegate_->window(), nullptr);
    EXPECT_THAT(RecordingPlatform::Get().calls, testing::Not(testing::Contains("rootView")));
  };
  delegate_->application(application_, nullptr);
  EXPECT_TRUE(asked);
}

TEST_F(AppDelegateTest, LaunchLeavesTheRootViewFullScreenInTheKeyWindow) {
  EXPECT_TRUE(delegate_->application(application_, nullptr));

  auto window = delegate_->window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(application_->keyWindow(), window);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_FALSE(window->isHidden());
  // The window frame is the main screen bounds set in SetUp.
  EXPECT_EQ(window->frame(), CGRectMake(0, 0, 390, 844));

  auto controller = window->rootViewController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(typeid(*controller), typeid(UIViewController));  // plain, no subclass
  auto rootView = std::dynamic_pointer_cast<runtime::RootView>(controller->view());
  ASSERT_NE(rootView, nullptr);
  EXPECT_EQ(rootView->frame(), window->bounds());
  EXPECT_EQ(rootView->moduleName(), "BrindlemartV3");
  // The root view is made with no initial properties.
  EXPECT_EQ(rootView->appProperties(), nullptr);
  auto color = rootView->backgroundColor();
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(std::vector<double>({color->red(), color->green(), color->blue(), color->alpha()}),
            std::vector<double>({1.0, 1.0, 1.0, 1.0}));
  // The bridge's delegate, locked from its weak reference, must be this very AppDelegate seen as a
  // BridgeDelegate.
  EXPECT_EQ(rootView->bridge()->delegate().get(),
            static_cast<runtime::BridgeDelegate*>(delegate_.get()));
}

TEST_F(AppDelegateTest, LaunchWithoutAMainScreenUsesTheZeroRectangle) {
  UIScreen::SetMainScreenBounds(std::nullopt);
  EXPECT_TRUE(delegate_->application(application_, nullptr));
  // With no main screen bounds the frame falls back to CGRectZero, yet the window is still made
  // key.
  EXPECT_EQ(delegate_->window()->frame(), CGRectZero);
  EXPECT_TRUE(delegate_->window()->isKeyWindow());
}

TEST_F(AppDelegateTest, AfterLaunchTheHostHoldsNothingButTheWindow) {
  delegate_->application(application_, nullptr);
  auto controller = delegate_->window()->rootViewController();
  auto rootView = std::dynamic_pointer_cast<runtime::RootView>(controller->view());
  std::weak_ptr<UIViewController> controller_alive = controller;
  std::weak_ptr<runtime::RootView> root_view_alive = rootView;
  std::weak_ptr<runtime::Bridge> bridge_alive = rootView->bridge();
  // Drops the test's own references, so only the chain that starts at the window keeps the
  // controller, root view and bridge alive.
  controller.reset();
  rootView.reset();

  // The bridge refers back to the delegate without holding it.
  EXPECT_EQ(delegate_.use_count(), 2);  // the test and the application

  // Clearing the window must free the whole chain; any other owner held by the delegate would keep
  // one of them alive.
  delegate_->setWindow(nullptr);
  EXPECT_TRUE(controller_alive.expired());
  EXPECT_TRUE(root_view_alive.expired());
  EXPECT_TRUE(bridge_alive.expired());
}

TEST_F(AppDelegateTest, AFailingSDKConfigurationLeavesTheLaunchBeforeAnyWindow) {
  // The recording configure throws an NSException with this reason. has_default_app stays false,
  // so configure is reached.
  RecordingPlatform::Get().configure_raises = "could not find a valid GoogleService-Info.plist";
  EXPECT_THROW(delegate_->application(application_, nullptr), NSException);
  // The launch stops at configure: no bridge, source URL or root view call follows.
  EXPECT_THAT(RecordingPlatform::Get().calls, ElementsAre("defaultApp", "configure"));
  EXPECT_EQ(delegate_->window(), nullptr);
}

// --- bundle location ---

class BundleLocationTest : public AppDelegateTest {
 protected:
  void SetUp() override {
    AppDelegateTest::SetUp();
    // The directory is named by process id; it is removed and recreated, so files left from an
    // earlier run are gone.
    bundle_ = std::filesystem::temp_directory_path() /
              ("bundle-location-" + std::to_string(getpid()) + ".app");
    std::filesystem::remove_all(bundle_);
    std::filesystem::create_directories(bundle_);
    NSBundle::SetMainBundlePath(bundle_);
  }
  void TearDown() override {
    NSBundle::SetMainBundlePath("");
    std::filesystem::remove_all(bundle_);
  }
  void Write(const std::string& name) {
    // The tests look only at which file names exist, not at their contents.
    std::ofstream(bundle_ / name) << "app.registerComponent();";
  }

  std::filesystem::path bundle_;
};

TEST_F(BundleLocationTest, AnswersTheFileURLOfMainJsbundle) {
  Write("main.jsbundle");
  auto url = delegate_->sourceURLForBridge(nullptr);
  ASSERT_NE(url, nullptr);
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->lastPathComponent(), "main.jsbundle");
  // The path is the bundle directory joined with main.jsbundle.
  EXPECT_EQ(url->path(), (bundle_ / "main.jsbundle").string());
}

TEST_F(BundleLocationTest, AnswersNoURLWithoutTheResourceAndLooksAgainNextTime) {
  Write("main.js");
  Write("index.jsbundle");
  // Neither similarly named file counts. The later call sees the new file, so the first answer was
  // not kept.
  EXPECT_EQ(delegate_->sourceURLForBridge(nullptr), nullptr);
  Write("main.jsbundle");
  EXPECT_NE(delegate_->sourceURLForBridge(nullptr), nullptr);
}

TEST_F(BundleLocationTest, AnswersTheSameWhicheverBridgeAsksAndAtEveryReload) {
  Write("main.jsbundle");
  delegate_->application(application_, nullptr);
  // This is the URL that the recording bridge got from the delegate during its creation.
  auto at_creation = RecordingPlatform::Get().source_url;
  ASSERT_NE(at_creation, nullptr);

  auto bridge = std::dynamic_pointer_cast<runtime::RootView>(
                    delegate_->window()->rootViewController()->view())
                    ->bridge();
  // The recording reload asks the delegate for the URL again.
  bridge->reload();
  ASSERT_NE(bridge->bundleURL(), nullptr);
  EXPECT_EQ(bridge->bundleURL()->absoluteString(), at_creation->absoluteString());
  EXPECT_EQ(delegate_->sourceURLForBridge(nullptr)->absoluteString(),
            at_creation->absoluteString());
  // Passing the real bridge this time must give the same answer as passing null.
  EXPECT_EQ(delegate_->sourceURLForBridge(bridge.get())->absoluteString(),
            at_creation->absoluteString());
}

// --- incoming URLs ---

TEST_F(AppDelegateTest, OffersAURLToTheLinkingHandlerFirstAndToSignInOnlyWhenItDeclines) {
  // linking and signin set what each recording handler answers; answer is the delegate's expected
  // result, and calls lists the handlers asked, in order.
  struct Case {
    bool linking, signin, answer;
    std::vector<std::string> calls;
  };
  // The route follows the handlers' answers alone: neither the URL's form nor the options that
  // come with it may change who is asked, or what they are given.
  const std::vector<std::string> urls = {
      "brindlemart://product/42",
      "BrindleMart://Product/42?ref=mail#top",
      "https://brindlemart.com/product/7",
      "https://example.com/",
      "com.googleusercontent.apps.1:/oauth2redirect/google?state=a&code=b",
      "http://brindlemart.com:8080/product/7",
      "mailto:help@brindlemart.com",
      "file:///tmp/main.jsbundle",
      "brindlemart:",
  };
  // The options are null, and dictionaries with 0, 1 and 3 entries.
  const std::vector<std::shared_ptr<NSDictionary>> options = {
      nullptr,
      NSDictionary::dictionary(),
      NSDictionary::dictionaryWithEntries(
          {{UIApplicationOpenURLOptionsSourceApplicationKey,
            NSString::stringWithUTF8String("com.apple.mobilesafari")}}),
      NSDictionary::dictionaryWithEntries(
          {{UIApplicationOpenURLOptionsSourceApplicationKey,
            NSString::stringWithUTF8String("com.google.chrome.ios")},
           {"UIApplicationOpenURLOptionsOpenInPlaceKey", NSNumber::numberWithBool(false)},
           {"UIApplicationOpenURLOptionsAnnotationKey", NSDictionary::dictionary()}}),
  };
  // Sign-in is asked only when linking declines, and the delegate answers true if either handler
  // takes the URL. That gives 4 cases × 9 URLs × 4 options = 144 runs, each from a fresh SetUp.
  for (const Case& c :
       {Case{true, false, true, {"linking.url"}}, Case{true, true, true, {"linking.url"}},
        Case{false, true, true, {"linking.url", "signin.url"}},
        Case{false, false, false, {"linking.url", "signin.url"}}}) {
    for (const std::string& text : urls) {
      for (const auto& opts : options) {
        SetUp();
        auto url = NSURL::URLWithString(text);
        ASSERT_NE(url, nullptr) << text;
        SCOPED_TRACE(text +
                     ", options: " + (opts ? std::to_string(opts->count()) + " entries" : "null") +
                     ", linking " + (c.linking ? "takes" : "declines") + ", sign-in " +
                     (c.signin ? "takes" : "declines"));
        auto& platform = RecordingPlatform::Get();
        platform.linking_takes_url = c.linking;
        platform.signin_takes_url = c.signin;

        EXPECT_EQ(delegate_->application(application_, url, opts), c.answer);

        EXPECT_EQ(platform.calls, c.calls);
        // Joins both handlers' recorded calls, so every call is checked for the same application,
        // URL and options pointers that the delegate received.
        auto given = platform.linking_url_calls;
        given.insert(given.end(), platform.signin_url_calls.begin(),
                     platform.signin_url_calls.end());
        for (const auto& call : given) {
          EXPECT_EQ(call.application, application_.get());
          EXPECT_EQ(call.url, url.get());
          EXPECT_EQ(call.options, opts.get());
        }
      }
    }
  }
}

TEST_F(AppDelegateTest, SignInIsGivenTheVeryObjectsTheLinkingHandlerWasGiven) {
  auto url = NSURL::URLWithString("com.googleusercontent.apps.1:/oauth2redirect/google?state=a");
  auto empty_options = NSDictionary::dictionary();
  delegate_->application(application_, url, empty_options);
  auto& platform = RecordingPlatform::Get();
  ASSERT_EQ(platform.signin_url_calls.size(), 1u);
  for (const auto& call : {platform.linking_url_calls.at(0), platform.signin_url_calls.at(0)}) {
    EXPECT_EQ(call.application, application_.get());
    EXPECT_EQ(call.url, url.get());
    EXPECT_EQ(call.options, empty_options.get());
  }
  // The delegate neither added entries to the empty dictionary nor replaced it.
  EXPECT_EQ(empty_options->count(), 0u);
}

TEST_F(AppDelegateTest, RoutesEachURLOnItsOwn) {
  auto& platform = RecordingPlatform::Get();
  platform.linking_takes_url = true;
  EXPECT_TRUE(
      delegate_->application(application_, NSURL::URLWithString("brindlemart://a"), nullptr));
  platform.linking_takes_url = false;
  EXPECT_FALSE(
      delegate_->application(application_, NSURL::URLWithString("brindlemart://a"), nullptr));
  // The taken URL stops at linking, and the declined one goes on to sign-in; the first answer does
  // not change the second route.
  EXPECT_THAT(platform.calls, ElementsAre("linking.url", "linking.url", "signin.url"));
}

TEST_F(AppDelegateTest, AFailingLinkingHandlerEndsTheCallbackBeforeSignInIsAsked) {
  // The recording linking handler throws before answering, and the exception passes out of the
  // delegate.
  RecordingPlatform::Get().linking_raises = "linking failed";
  EXPECT_THROW(
      delegate_->application(application_, NSURL::URLWithString("brindlemart://a"), nullptr),
      NSException);
  EXPECT_THAT(RecordingPlatform::Get().calls, ElementsAre("linking.url"));
}

// --- continued user activities ---

TEST_F(AppDelegateTest, HandsEveryActivityToTheLinkingHandlerAloneAndAnswersItsAnswer) {
  // The types are the standard web-browsing type and a custom one.
  for (const char* type : {NSUserActivityTypeBrowsingWeb, "com.brindlemart.viewing-product"}) {
    for (bool linking : {true, false}) {
      SetUp();
      RecordingPlatform::Get().linking_takes_activity = linking;
      auto activity = NSUserActivity::initWithActivityType(type);
      activity->setWebpageURL(NSURL::URLWithString("https://brindlemart.com/p/1"));
      int restorations = 0;
      UIApplicationRestorationHandler restore = [&](const std::shared_ptr<NSArray>&) {
        ++restorations;
      };

      EXPECT_EQ(delegate_->application(application_, activity, restore), linking);

      auto& platform = RecordingPlatform::Get();
      EXPECT_THAT(platform.calls, ElementsAre("linking.activity"));
      ASSERT_EQ(platform.linking_activity_calls.size(), 1u);
      EXPECT_EQ(platform.linking_activity_calls[0].application, application_.get());
      EXPECT_EQ(platform.linking_activity_calls[0].activity, activity.get());
      // Addresses are compared, so the linking handler receives the test's own restoration handler
      // by reference, not a copy.
      EXPECT_EQ(platform.linking_activity_calls[0].restoration_handler, &restore);
      // Nothing invokes the restoration handler.
      EXPECT_EQ(restorations, 0);
      // Handling an activity makes no window.
      EXPECT_EQ(delegate_->window(), nullptr);
    }
  }
}

}  // namespace
