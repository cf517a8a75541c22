// Links that the SDK's components hand to the delegate themselves: analytics' deferred deep
// links and push messages' links, and the console commands that make them arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "firebase_test_support.h"
#include "platform/firebase/Analytics.h"
#include "platform/firebase/FirebaseApp.h"
#include "platform/firebase/Messaging.h"

namespace {

using firebase::Analytics;
using firebase::Delivery;
using firebase::Messaging;
using ::testing::HasSubstr;

// Tests that two SDK components hand links to the app delegate themselves: analytics delivers a
// deferred deep link and messaging delivers a push message's link, and each call returns a
// Delivery value that says what happened. Each test installs a recording delegate with UseDelegate
// and then calls Configure, because any delivery made before Configure returns kNoDefaultApp. The
// delegate records continue-activity calls in continued and open-URL calls in opened, and the
// tests count those calls and inspect their arguments. The helpers build a message dictionary
// under kMessageLinkKey and read string values back out. The last test drives the same paths
// through console commands with RunCommand and checks what they print.
std::shared_ptr<NSDictionary> MessageWithLink(std::shared_ptr<NSObject> link) {
  return NSDictionary::dictionaryWithEntries({{firebase::kMessageLinkKey, std::move(link)}});
}

// The string overload wraps the link in an NSString, so the case where the link is not a string
// calls the other overload with an NSNumber instead.
std::shared_ptr<NSDictionary> MessageWithLink(const std::string& link) {
  return MessageWithLink(NSString::stringWithUTF8String(link));
}

// Returns "(none)" when the dictionary is null or when objectForKey yields no NSString, so a
// missing value shows up as a readable mismatch in the test output.
std::string TextOf(const std::shared_ptr<NSDictionary>& dictionary, const std::string& key) {
  auto value = dictionary ? dictionary->objectForKey<NSString>(key) : nullptr;
  return value ? value->UTF8String() : "(none)";
}

TEST_F(FirebaseTest, DeferredDeepLinkReachesTheOpenURLCallbackWithItsInfo) {
  auto delegate = std::make_shared<LinkingDelegate>();
  UseDelegate(delegate);
  Configure();
  auto link = NSURL::URLWithString("https://shop.example/sale");
  auto info = NSDictionary::dictionaryWithEntries(
      {{"match_type", NSString::stringWithUTF8String("unique")}});

  // A deferred deep link goes only to the open-URL callback, with the info dictionary passed
  // through as its options, even though LinkingDelegate also implements continue-activity.
  EXPECT_EQ(Analytics::DeliverDeferredDeepLink(link, info), Delivery::kDelivered);
  ASSERT_EQ(delegate->opened.size(), 1u);
  EXPECT_EQ(delegate->opened[0].url, link);
  EXPECT_EQ(delegate->opened[0].options, info);
  EXPECT_TRUE(delegate->continued.empty());
}

TEST_F(FirebaseTest, PushLinkGoesThroughTheCallbackTheDelegateAnswers) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<RecordingDelegate>()> make;
    Delivery delivery;
    std::size_t continued, opened;
  };
  // The callback that receives the link depends on what the delegate implements. Continue-activity
  // gives kDelivered, open-URL alone gives kDeliveredAsOpenURL, and neither gives kNoCallback with
  // nothing called.
  const Case cases[] = {
      {"continue and open-URL", [] { return std::make_shared<LinkingDelegate>(); },
       Delivery::kDelivered, 1, 0},
      {"open-URL only", [] { return std::make_shared<OpeningDelegate>(); },
       Delivery::kDeliveredAsOpenURL, 0, 1},
      {"neither", [] { return std::make_shared<BareDelegate>(); }, Delivery::kNoCallback, 0, 0},
  };
  const std::string link = "https://shop.example/product/7?ref=push";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh default app because it configures again with a different delegate.
    firebase::App::ResetForTesting();
    auto delegate = c.make();
    delegate->answer = false;  // the answer must not change where the component delivers
    UseDelegate(delegate);
    Configure();

    // The flag starts as true, so EXPECT_FALSE proves the delegate's NO was written through the
    // pointer. With kNoCallback there is no answer to check.
    bool answer = true;
    EXPECT_EQ(Messaging::DidReceiveMessage(MessageWithLink(link), &answer), c.delivery);
    if (c.delivery != Delivery::kNoCallback) EXPECT_FALSE(answer) << "the delegate's answer";
    ASSERT_EQ(delegate->continued.size(), c.continued);
    ASSERT_EQ(delegate->opened.size(), c.opened);
    for (const auto& call : delegate->continued) {
      EXPECT_EQ(call.activity->activityType(), NSUserActivityTypeBrowsingWeb);
      ASSERT_NE(call.activity->webpageURL(), nullptr);
      EXPECT_EQ(call.activity->webpageURL()->absoluteString(), link);
      ASSERT_TRUE(call.restoration_handler);
      // Calls the handler the delegate was given, as an app would, with no objects to restore.
      call.restoration_handler(NSArray::array());
    }
    for (const auto& call : delegate->opened) EXPECT_EQ(call.url->absoluteString(), link);
  }
}

TEST_F(FirebaseTest, MessageWithoutAUniversalLinkReachesNobody) {
  auto delegate = std::make_shared<LinkingDelegate>();
  UseDelegate(delegate);
  Configure();
  // None of these four messages carries an absolute string link, so each returns kNoLink before
  // any scheme or domain check happens.
  const std::pair<const char*, std::shared_ptr<NSDictionary>> messages[] = {
      {"no payload", nullptr},
      {"no link", NSDictionary::dictionary()},
      {"relative link", MessageWithLink("product/7")},
      {"link not a string", MessageWithLink(NSNumber::numberWithLongLong(7))},
  };
  for (const auto& [name, message] : messages) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Messaging::DidReceiveMessage(message), Delivery::kNoLink);
  }
  // A link goes on as a universal link, which only an https link of a claimed domain can be.
  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)",
                           "data:text/html;base64,PHNjcmlwdD4=", "brindlemart://product/7",
                           "http://shop.example/product/7", "https://evil.example/product/7",
                           "https://shop.example.evil.example/", "https:///x"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(Messaging::DidReceiveMessage(MessageWithLink(link)), Delivery::kNotAUniversalLink);
  }
  // The host match ignores case, so SHOP.example counts as shop.example and the link reaches
  // continue-activity exactly once.
  EXPECT_EQ(Messaging::DidReceiveMessage(MessageWithLink("https://SHOP.example/p")),
            Delivery::kDelivered);
  ASSERT_EQ(delegate->continued.size(), 1u);
  delegate->continued.clear();
  EXPECT_TRUE(delegate->continued.empty());
  EXPECT_TRUE(delegate->opened.empty());
}

TEST_F(FirebaseTest, ComponentsDeliverNothingBeforeConfigureOrWithoutACallback) {
  auto delegate = std::make_shared<LinkingDelegate>();
  UseDelegate(delegate);
  auto link = NSURL::URLWithString("https://shop.example/sale");
  EXPECT_EQ(Analytics::DeliverDeferredDeepLink(link, NSDictionary::dictionary()),
            Delivery::kNoDefaultApp);
  EXPECT_EQ(Messaging::DidReceiveMessage(MessageWithLink(link->absoluteString())),
            Delivery::kNoDefaultApp);
  EXPECT_TRUE(delegate->continued.empty());
  EXPECT_TRUE(delegate->opened.empty());

  // With the app configured but a delegate that implements neither callback, the result changes
  // from kNoDefaultApp to kNoCallback.
  UseDelegate(std::make_shared<BareDelegate>());
  Configure();
  EXPECT_EQ(Analytics::DeliverDeferredDeepLink(link, NSDictionary::dictionary()),
            Delivery::kNoCallback);
}

TEST_F(FirebaseTest, ConsoleCommandsMakeLinksArriveAndSayWhatTheDelegateAnswered) {
  struct Case {
    const char* line;
    bool configured;
    bool answer;  // the delegate's
    const char* out;
    const char* err;
    std::size_t continued, opened;
  };
  // The push command reaches continue-activity and the deferred command reaches open-URL. The
  // printed line repeats the delegate's YES or NO. A relative URL, an unparsable one, or the wrong
  // number of words prints an error to stderr and delivers nothing.
  const Case cases[] = {
      {"push https://shop.example/p/1", true, true,
       "push -> delivered to the app delegate, which answered YES\n", "", 1, 0},
      {"push https://shop.example/p/1", true, false,
       "push -> delivered to the app delegate, which answered NO\n", "", 1, 0},
      {"deferred https://shop.example/p/2", true, true,
       "deferred -> delivered to the app delegate, which answered YES\n", "", 0, 1},
      {"deferred https://shop.example/p/2", true, false,
       "deferred -> delivered to the app delegate, which answered NO\n", "", 0, 1},
      {"push https://shop.example/p/1", false, true, "push -> not delivered: no default app\n", "",
       0, 0},
      {"deferred https://shop.example/p/2", false, true,
       "deferred -> not delivered: no default app\n", "", 0, 0},
      {"push product/1", true, true, "", "error: push: 'product/1' is not a valid URL", 0, 0},
      {"push file:///etc/passwd", true, true,
       "push -> not delivered: the link is not an https link of a domain the app claims\n", "", 0,
       0},
      {"push data:text/html,x", true, true,
       "push -> not delivered: the link is not an https link of a domain the app claims\n", "", 0,
       0},
      {"deferred ::", true, true, "", "error: deferred: '::' is not a valid URL", 0, 0},
      {"push", true, true, "", "error: push takes one URL", 0, 0},
      {"deferred https://a.example https://b.example", true, true, "",
       "error: deferred takes one URL", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    firebase::App::ResetForTesting();
    auto delegate = std::make_shared<LinkingDelegate>();
    delegate->answer = c.answer;
    UseDelegate(delegate);
    if (c.configured) Configure();

    Printed printed = RunCommand(c.line);
    EXPECT_EQ(printed.out, c.out);
    // HasSubstr with an empty expected string matches any stderr, so only the error cases pin
    // stderr down, while stdout must match exactly.
    EXPECT_THAT(printed.err, HasSubstr(c.err));
    EXPECT_EQ(delegate->continued.size(), c.continued);
    ASSERT_EQ(delegate->opened.size(), c.opened);
    // Only the deferred cases open a URL, and the command passes options whose match_type is
    // "unique", the same value the direct test used.
    for (const auto& call : delegate->opened) {
      EXPECT_EQ(call.url->absoluteString(), "https://shop.example/p/2");
      EXPECT_EQ(TextOf(call.options, "match_type"), "unique");
    }
  }
}

}  // namespace
