// The default app's configuration, and the hook it puts on the application delegate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firebase_test_support.h"
#include "platform/firebase/Analytics.h"
#include "platform/firebase/FirebaseApp.h"

namespace {

using ::testing::HasSubstr;

// The reason configure raises with, or "" when it does not.
std::string ConfigureFailure() {
  // Only NSException is caught, so any other exception escapes and fails the test. A configure
  // that succeeds returns "", which no HasSubstr reason matches, so it shows up as a failed
  // expectation.
  try {
    firebase::App::configure();
  } catch (const NSException& exception) {
    return exception.reason();
  }
  return "";
}

// Dereferences the default app without checking it, so Configure must have succeeded first; the
// support file's NotedLink is the form that tolerates no app.
std::shared_ptr<NSURL> LastDeepLink() {
  return firebase::App::defaultApp()->analytics()->LastDeepLink();
}

// The five identifiers are the default values Configuration writes. The final check shows that a
// second defaultApp call returns the same object.
TEST_F(FirebaseTest, ConfiguresTheDefaultAppFromTheBundlesFile) {
  Configure();
  auto app = firebase::App::defaultApp();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->googleAppID(), "1:1234:ios:abcd");
  EXPECT_EQ(app->clientID(), "1234-test.apps.googleusercontent.com");
  EXPECT_EQ(app->reversedClientID(), "com.googleusercontent.apps.1234-test");
  EXPECT_EQ(app->projectID(), "test-project");
  EXPECT_EQ(app->bundleID(), "com.example.test");
  EXPECT_NE(app->analytics(), nullptr);
  EXPECT_EQ(firebase::App::defaultApp(), app);
}

TEST_F(FirebaseTest, RefusesAFileItCannotUseAndMakesNoApp) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* reason;
  };
  // Each case rewrites the one configuration file. The missing case deletes it through
  // WriteBundleFile's nullopt path. A nullopt value in Configuration leaves the key out, while an
  // empty or integer element keeps the key but still yields no string value.
  const Case cases[] = {
      {"missing", std::nullopt, "could not find a valid GoogleService-Info.plist"},
      {"malformed", "<plist><dict><key>GOOGLE_APP_ID", "could not read GoogleService-Info.plist"},
      {"not a dictionary", Plist("<array/>"), "top level is not a dictionary"},
      {"key missing", Configuration({{"REVERSED_CLIENT_ID", std::nullopt}}),
       "no string value for REVERSED_CLIENT_ID"},
      {"value empty", Configuration({{"GOOGLE_APP_ID", "<string></string>"}}),
       "no string value for GOOGLE_APP_ID"},
      {"value not a string", Configuration({{"PROJECT_ID", "<integer>7</integer>"}}),
       "no string value for PROJECT_ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBundleFile("GoogleService-Info.plist", c.file);
    EXPECT_THAT(ConfigureFailure(), HasSubstr(c.reason));
    // A refused configure leaves no app behind, which is why the loop can run the next case
    // without a reset.
    EXPECT_EQ(firebase::App::defaultApp(), nullptr);
  }
}

TEST_F(FirebaseTest, SecondConfigureRaisesAndKeepsTheFirstApp) {
  Configure();
  auto first = firebase::App::defaultApp();
  // Configure writes the same valid file again, so the raise can only come from the app already
  // existing; ConfigureFailure catches it so the test can go on.
  EXPECT_THAT(ConfigureFailure(), HasSubstr("already been configured"));
  EXPECT_EQ(firebase::App::defaultApp(), first);
}

TEST_F(FirebaseTest, HookAttachesUnlessInfoPlistTurnsItOff) {
  struct Case {
    const char* name;
    std::optional<std::string> info_plist;
    bool attached;
  };
  const Case cases[] = {
      {"key missing", Plist("<dict/>"), true},
      {"no Info.plist", std::nullopt, true},
      {"YES", Plist("<dict><key>FirebaseAppDelegateProxyEnabled</key><true/></dict>"), true},
      {"NO", Plist("<dict><key>FirebaseAppDelegateProxyEnabled</key><false/></dict>"), false},
  };
  auto url = NSURL::URLWithString("brindlemart://product/42");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the app the previous case configured; without this, the Configure below would raise.
    firebase::App::ResetForTesting();
    auto delegate = std::make_shared<LinkingDelegate>();
    UseDelegate(delegate);
    WriteBundleFile("Info.plist", c.info_plist);
    Configure();

    application_->sendOpenURLToDelegate(url, NSDictionary::dictionary());
    // The next expectation checks only the analytics' record: the link is noted when the proxy key
    // is true or absent, and also when there is no Info.plist at all.
    ASSERT_EQ(delegate->opened.size(), 1u);  // on or off, the link reaches the delegate once
    EXPECT_EQ(delegate->opened[0].url, url);
    EXPECT_EQ(LastDeepLink(), c.attached ? url : nullptr);
  }
}

TEST_F(FirebaseTest, HookLeavesADelegateThatDoesNotDeclareTheProtocolAlone) {
  // UndeclaredDelegate answers open-URL but does not inherit UIApplicationDelegate, so the
  // callback still runs while no link is noted.
  auto delegate = std::make_shared<UndeclaredDelegate>();
  UseDelegate(delegate);
  Configure();
  auto url = NSURL::URLWithString("brindlemart://product/42");
  application_->sendOpenURLToDelegate(url, NSDictionary::dictionary());
  EXPECT_EQ(delegate->opened.size(), 1u);
  EXPECT_EQ(LastDeepLink(), nullptr);
}

TEST_F(FirebaseTest, HookSeesEachLinkBeforeTheDelegateAndLeavesTheAnswerToIt) {
  auto delegate = std::make_shared<LinkingDelegate>();
  UseDelegate(delegate);
  Configure();
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "delegate answers YES" : "delegate answers NO");
    delegate->answer = answer;
    auto url = NSURL::URLWithString(answer ? "brindlemart://yes" : "brindlemart://no");
    // The return value equals the delegate's answer for both NO and YES, so the hook neither
    // forces YES nor swallows NO.
    EXPECT_EQ(application_->sendOpenURLToDelegate(url, NSDictionary::dictionary()), answer);
    // noted_link is read as the delegate's callback begins, so matching url shows analytics noted
    // the link before the delegate saw it.
    EXPECT_EQ(delegate->opened.back().noted_link, url);

    // A browsing-web activity carries its link in webpageURL, and that is the link the hook is
    // expected to note.
    auto activity = NSUserActivity::initWithActivityType(NSUserActivityTypeBrowsingWeb);
    activity->setWebpageURL(
        NSURL::URLWithString(answer ? "https://shop.example/yes" : "https://shop.example/no"));
    EXPECT_EQ(application_->sendUserActivityToDelegate(activity, {}), answer);
    EXPECT_EQ(delegate->continued.back().noted_link, activity->webpageURL());
  }
  EXPECT_EQ(delegate->opened.size(), 2u);
  EXPECT_EQ(delegate->continued.size(), 2u);
}

}  // namespace
