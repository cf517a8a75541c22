// The runtime's linking handler: hands the URLs and user activities that reach the application
// to the bundle as incoming-URL events. Class-level entry points; main thread.
#pragma once

#include <memory>

#include "platform/foundation/Foundation.h"
#include "platform/uikit/UIApplication.h"

namespace runtime {

class LinkingHandler {
 public:
  LinkingHandler() = delete;

  // Answers YES when it takes `url` (a link of the app's own), which then reaches the bundle.
  static bool application(const std::shared_ptr<UIApplication>& application,
                          const std::shared_ptr<NSURL>& url,
                          const std::shared_ptr<NSDictionary>& options);

  // Hands a web-browsing activity's webpage URL to the bundle. Answers YES for every
  // activity and never calls `restorationHandler`.
  static bool application(const std::shared_ptr<UIApplication>& application,
                          const std::shared_ptr<NSUserActivity>& userActivity,
                          const UIApplicationRestorationHandler& restorationHandler);
};

}  // namespace runtime
