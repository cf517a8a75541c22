// The runtime's Google sign-in module: completes a pending sign-in when the sign-in page
// returns to the app through its callback URL. Main thread.
#pragma once

#include <memory>

#include "platform/foundation/Foundation.h"
#include "platform/uikit/UIApplication.h"

namespace google_signin {

class URLHandler {
 public:
  URLHandler() = delete;
  // Answers YES when `url` is the return of a pending sign-in, which it then completes.
  static bool application(const std::shared_ptr<UIApplication>& application,
                          const std::shared_ptr<NSURL>& url,
                          const std::shared_ptr<NSDictionary>& options);
};

}  // namespace google_signin
