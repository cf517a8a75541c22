// The SDK's hook on the application delegate, the stand-in for swizzling the delegate's class.
// Main thread.
#pragma once

#include <memory>

namespace firebase {

class Analytics;

// The Info.plist key that turns the hook off when it holds NO; a missing key leaves it on.
inline constexpr const char* kAppDelegateProxyEnabledKey = "FirebaseAppDelegateProxyEnabled";

// Hooks the SDK onto the shared application's URL and activity callbacks so that `analytics`
// sees each link first. Only for a delegate that declares the delegate protocol (the SDK
// leaves classes that do not alone) and unless Info.plist turns it off. Answers whether it
// hooked on. The hook only observes, so routing is the delegate's alone either way.
bool AttachAppDelegateProxy(const std::shared_ptr<Analytics>& analytics);

}  // namespace firebase
