// What became of a link that an SDK component handed to the application delegate itself.
#pragma once

#include <string>

namespace firebase {

enum class Delivery {
  // The delegate got the link and gave an answer, which the component hands back beside this.
  kDelivered,           // through the callback the component prefers
  kDeliveredAsOpenURL,  // through the open-URL callback, as the preferred one is missing
  kNoDefaultApp,        // the SDK works only once configured
  kNoApplication,       // no shared application to deliver to
  kNoCallback,          // the delegate answers none of the callbacks the link could go to
  kNoLink,              // the message carries no valid link
  kNotAUniversalLink,   // the link is not an https link of a domain the app claims
};

// One phrase for the console, e.g. "delivered to the app delegate, which answered NO" or
// "not delivered: no default app". `answer` is the delegate's, when it was delivered: a link
// that the delegate declined has reached nobody, and must not read as a success.
inline std::string DeliveryText(Delivery delivery, bool answer) {
  std::string answered = std::string(", which answered ") + (answer ? "YES" : "NO");
  switch (delivery) {
    case Delivery::kDelivered:
      return "delivered to the app delegate" + answered;
    case Delivery::kDeliveredAsOpenURL:
      return "delivered to the app delegate through the open-URL callback" + answered;
    case Delivery::kNoDefaultApp:
      return "not delivered: no default app";
    case Delivery::kNoApplication:
      return "not delivered: no application";
    case Delivery::kNoCallback:
      return "not delivered: the delegate has no callback for it";
    case Delivery::kNoLink:
      return "not delivered: the message carries no valid link";
    case Delivery::kNotAUniversalLink:
      return "not delivered: the link is not an https link of a domain the app claims";
  }
  return "not delivered";
}

}  // namespace firebase
