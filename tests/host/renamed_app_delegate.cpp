// The delegate class registered under another name than its own, for main_test: main must pass
// the registered name, whatever it is.
#include "AppDelegate.h"

OBJC_REGISTER_CLASS_AS(AppDelegate, "BMRenamedDelegate");

bool AppDelegate::application(const std::shared_ptr<UIApplication>&,
                              const std::shared_ptr<NSDictionary>&) {
  return true;
}
std::shared_ptr<NSURL> AppDelegate::sourceURLForBridge(runtime::Bridge*) { return nullptr; }
bool AppDelegate::application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&,
                              const std::shared_ptr<NSDictionary>&) {
  return false;
}
bool AppDelegate::application(const std::shared_ptr<UIApplication>&,
                              const std::shared_ptr<NSUserActivity>&,
                              const UIApplicationRestorationHandler&) {
  return false;
}
