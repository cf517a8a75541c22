// The cloud-services SDK's push-message component. Main thread.
#pragma once

#include <memory>

#include "platform/firebase/Delivery.h"
#include "platform/foundation/Foundation.h"

namespace firebase {

// The key under which a push message's payload carries its application link (a URL string).
inline constexpr const char* kMessageLinkKey = "link";

class Messaging {
 public:
  Messaging() = delete;

  // A push message arrived with `message` as its payload. Its application link, if any, goes
  // to the delegate as a universal link would, and so only when it is one (an https link of a
  // domain that the entitlements claim): a web-browsing activity through the continue
  // callback; a delegate without that callback gets the link through its open-URL callback.
  // The delegate's answer changes nothing here; it goes to `*answer` (when given).
  static Delivery DidReceiveMessage(const std::shared_ptr<NSDictionary>& message,
                                    bool* answer = nullptr);
};

}  // namespace firebase
