#include "Messaging.h"

#include "platform/firebase/FirebaseApp.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIApplication.h"

namespace firebase {

Delivery Messaging::DidReceiveMessage(const std::shared_ptr<NSDictionary>& message, bool* answer) {
  if (App::defaultApp() == nullptr) return Delivery::kNoDefaultApp;
  auto text = message ? message->objectForKey<NSString>(kMessageLinkKey) : nullptr;
  auto link = text ? NSURL::URLWithString(text->UTF8String()) : nullptr;
  if (link == nullptr) return Delivery::kNoLink;
  // The link goes on as a universal link, which only an https link of a domain the app claims
  // can be; any other text (a file, a script, the app's own scheme) would reach the app as a
  // web page that it is not.
  if (!NSBundle::mainBundle()->claimsUniversalLink(*link)) return Delivery::kNotAUniversalLink;
  auto application = UIApplication::sharedApplication();
  if (application == nullptr) return Delivery::kNoApplication;
  auto delegate = application->delegate();
  if (delegate == nullptr) return Delivery::kNoCallback;

  if (RespondsTo<UIApplicationDelegate::ContinuingUserActivities>(*delegate)) {
    auto activity = NSUserActivity::initWithActivityType(NSUserActivityTypeBrowsingWeb);
    activity->setWebpageURL(link);
    // Nothing to restore: the message opens no screen of its own.
    bool accepted =
        application->sendUserActivityToDelegate(activity, [](const std::shared_ptr<NSArray>&) {});
    if (answer) *answer = accepted;
    return Delivery::kDelivered;
  }
  if (RespondsTo<UIApplicationDelegate::OpeningURLs>(*delegate)) {
    bool accepted = application->sendOpenURLToDelegate(link, NSDictionary::dictionary());
    if (answer) *answer = accepted;
    return Delivery::kDeliveredAsOpenURL;
  }
  return Delivery::kNoCallback;
}

}  // namespace firebase
