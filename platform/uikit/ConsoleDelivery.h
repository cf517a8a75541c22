// What the console's commands share when they stand in for something outside the application
// that delivers to it (the system, an SDK's server): reading a URL argument, and the hop from
// the console thread to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/console/Console.h"
#include "platform/foundation/MainLoop.h"
#include "platform/uikit/UIApplication.h"

namespace uikit {

// The URL that `text` names; a UsageError that names `what` when it is not a valid URL.
inline std::shared_ptr<NSURL> URLArgument(const std::string& what, const std::string& text) {
  auto url = NSURL::URLWithString(text);
  if (url == nullptr) throw console::UsageError(what + ": '" + text + "' is not a valid URL");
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
