/*
 * Delivers a deferred deep link only after finding, in that order, a configured default app, a
 * shared application and a delegate answering the open-URL callback; the first one missing names
 * the result.
 */
#include "Analytics.h"

#include "platform/firebase/FirebaseApp.h"
#include "platform/uikit/UIApplication.h"

namespace firebase {

Delivery Analytics::DeliverDeferredDeepLink(const std::shared_ptr<NSURL>& link,
                                            const std::shared_ptr<NSDictionary>& info,
                                            bool* answer) {
  if (App::defaultApp() == nullptr) return Delivery::kNoDefaultApp;
  auto application = UIApplication::sharedApplication();
  if (application == nullptr) return Delivery::kNoApplication;
  auto delegate = application->delegate();
  if (delegate == nullptr || !RespondsTo<UIApplicationDelegate::OpeningURLs>(*delegate)) {
    return Delivery::kNoCallback;
  }
  bool accepted = application->sendOpenURLToDelegate(link, info);
  // Any delegate answer still yields kDelivered; the answer goes only to *answer.
  if (answer) *answer = accepted;
  return Delivery::kDelivered;
}

}  // namespace firebase
