#include "AppDelegateProxy.h"

#include "platform/firebase/Analytics.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIApplication.h"

namespace firebase {
namespace {

class Proxy : public UIApplicationDelegateInterposer {
 public:
  // Weak: the hook outlives the app on the application, and must not keep its engine alive.
  explicit Proxy(std::weak_ptr<Analytics> analytics) : analytics_(std::move(analytics)) {}

  // Both answer NO: a YES would claim links for the SDK that the delegate may route elsewhere.
  bool application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>& url,
                   const std::shared_ptr<NSDictionary>&) override {
    Note(url);
    return false;
  }
  bool application(const std::shared_ptr<UIApplication>&,
                   const std::shared_ptr<NSUserActivity>& userActivity,
                   const UIApplicationRestorationHandler&) override {
    if (userActivity && userActivity->activityType() == NSUserActivityTypeBrowsingWeb) {
      Note(userActivity->webpageURL());
    }
    return false;
  }

 private:
  void Note(std::shared_ptr<NSURL> link) {
    auto analytics = analytics_.lock();
    if (analytics && link) analytics->NoteDeepLink(std::move(link));
  }

  std::weak_ptr<Analytics> analytics_;
};

bool ProxyEnabled() {
  auto enabled =
      NSBundle::mainBundle()->infoDictionary()->objectForKey<NSNumber>(kAppDelegateProxyEnabledKey);
  return enabled == nullptr || enabled->kind() != NSNumber::Kind::kBool || enabled->boolValue();
}

}  // namespace

bool AttachAppDelegateProxy(const std::shared_ptr<Analytics>& analytics) {
  auto application = UIApplication::sharedApplication();
  if (application == nullptr) return false;
  auto delegate = application->delegate();
  if (delegate == nullptr || !ConformsToUIApplicationDelegate(*delegate) || !ProxyEnabled()) {
    return false;
  }
  application->attachDelegateInterposer(std::make_shared<Proxy>(analytics));
  return true;
}

}  // namespace firebase
