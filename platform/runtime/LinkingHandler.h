// The runtime's linking handler: hands the URLs and user activities that reach the application
// to the bundle as incoming-URL events. Class-level entry points; main thread.
//
// Each link reaches the bundle's URL listeners once, in the order the links arrived, as the
// URL's text (a string value, never source text), on the JavaScript thread:
// - a link that arrives before the bundle's top level has run, or while it has no listener
//   yet, waits and goes to the first listener;
// - a reload ends the run, and links its listeners had not seen go to the next run, in order
//   (a listener interrupted by the reload in the middle of a link sees it again);
// - the launch link, which iOS hands over in the launch options and then again through the
//   open-URL or continue callback, is dropped on its second arrival if the bundle's first run
//   read it with app.initialURL(), and otherwise arrives as the first event.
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
