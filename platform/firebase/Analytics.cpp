#include "Analytics.h"

#include "platform/firebase/FirebaseApp.h"
#include "platform/uikit/UIApplication.h"

namespace firebase {

Delivery Analytics::DeliverDeferredDeepLink(const std::shared_ptr<NSURL>& link,
                                            const std::shared_ptr<NSDictionary>& info) {
  if (App::defaultApp() == nullptr) return Delivery::kNoDefaultApp;
  auto application = UIApplication::sharedApplication();
  if (application == nullptr) return Delivery::kNoApplication;
  auto delegate = application->delegate();
  if (delegate == nullptr || !RespondsTo<UIApplicationDelegate::OpeningURLs>(*delegate)) {
    return Delivery::kNoCallback;
  }
  application->sendOpenURLToDelegate(link, info);
  return Delivery::kDelivered;
}

}  // namespace firebase
