// What the console's commands share when they stand in for something outside the application
// that delivers to it (the system, an SDK's server): reading a URL argument, and the hop from
// the console thread to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/console/Console.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIApplication.h"

namespace uikit {

// The URL that `text` names; a UsageError that names `what` when it is not a valid URL.
inline std::shared_ptr<NSURL> URLArgument(const std::string& what, const std::string& text) {
  auto url = NSURL::URLWithString(text);
  if (url == nullptr) throw console::UsageError(what + ": '" + text + "' is not a valid URL");
  return url;
}

// The web page URL that `text` names, as an activity carries it: NSUserActivity takes only
// http and https, and the system continues a web-browsing activity (`universal_link`) in the app
// only for an https link of a domain the app claims. Anything else would reach the app as a web
// page that it is not, so it is a UsageError that names `what`.
inline std::shared_ptr<NSURL> WebPageArgument(const std::string& what, const std::string& text,
                                              bool universal_link) {
  auto url = URLArgument(what, text);
  if (url->scheme() != "http" && url->scheme() != "https")
    throw console::UsageError(what + ": '" + text + "' is not a web page URL (http or https)");
  if (universal_link && !NSBundle::mainBundle()->claimsUniversalLink(*url)) {
    throw console::UsageError(what + ": '" + text +
                              "' is not an https link of a domain the app claims "
                              "(applinks: in its entitlements)");
  }
  return url;
}

// Runs `deliver` on the main thread; reports when the application is already gone. Console
// thread.
inline void OnMainThread(
    const std::function<void(const std::shared_ptr<UIApplication>&)>& deliver) {
  if (!MainLoop::Get().PostAndWait([&] {
        if (auto application = UIApplication::sharedApplication()) deliver(application);
      })) {
    console::PrintError("error: the application is no longer running");
  }
}

}  // namespace uikit
