// The application object, the application-delegate protocol and the application main function.
// Main thread only, unless a comment says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Foundation.h"
#include "platform/uikit/UIView.h"

class UIApplication;

// Launch option keys: the URL, or the user activity, that the application was launched with.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityDictionaryKey =
    "UIApplicationLaunchOptionsUserActivityDictionaryKey";
// Inside the user-activity dictionary: the activity's type and the activity itself.
inline constexpr const char* UIApplicationLaunchOptionsUserActivityTypeKey =
    "UIApplicationLaunchOptionsUserActivityTypeKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityKey =
    "UIApplicationLaunchOptionsUserActivityKey";
// Open-URL option key: who asked to open the URL.
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";

// What a continued activity's handler is given to restore: the objects to bring back.
using UIApplicationRestorationHandler = std::function<void(const std::shared_ptr<NSArray>&)>;

// The application-delegate protocol. A class declares that it conforms by deriving from it; a
// platform component may ask that (the cloud-services SDK attaches only to conforming delegates).
// Every callback is optional: a delegate implements one by also deriving from that callback's
// interface below, and a caller learns whether it answers one by asking for the interface.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;

  // application:didFinishLaunchingWithOptions:
  class Launching {
   public:
    virtual ~Launching() = default;
    virtual bool application(const std::shared_ptr<UIApplication>& application,
                             const std::shared_ptr<NSDictionary>& launchOptions) = 0;
  };
  // application:openURL:options:
  class OpeningURLs {
   public:
    virtual ~OpeningURLs() = default;
    virtual bool application(const std::shared_ptr<UIApplication>& application,
                             const std::shared_ptr<NSURL>& url,
                             const std::shared_ptr<NSDictionary>& options) = 0;
  };
  // application:continueUserActivity:restorationHandler:
  class ContinuingUserActivities {
   public:
    virtual ~ContinuingUserActivities() = default;
    virtual bool application(const std::shared_ptr<UIApplication>& application,
                             const std::shared_ptr<NSUserActivity>& userActivity,
                             const UIApplicationRestorationHandler& restorationHandler) = 0;
  };
  // application:didReceiveRemoteNotification:fetchCompletionHandler:
  class ReceivingRemoteNotifications {
   public:
    virtual ~ReceivingRemoteNotifications() = default;
    virtual void application(const std::shared_ptr<UIApplication>& application,
                             const std::shared_ptr<NSDictionary>& userInfo,
                             const std::function<void(int)>& fetchCompletionHandler) = 0;
  };
  // The `window` property.
  class Window {
   public:
    virtual ~Window() = default;
    virtual std::shared_ptr<UIWindow> window() const = 0;
    virtual void setWindow(std::shared_ptr<UIWindow> window) = 0;
  };
};

// Whether `object` declares conformance to the application-delegate protocol.
bool ConformsToUIApplicationDelegate(const NSObject& object);
// Whether `object` answers the callback Callback (one of the interfaces above).
template <class Callback>
bool RespondsTo(const NSObject& object) {
  return dynamic_cast<const Callback*>(&object) != nullptr;
}

// A platform component's hook on the delegate's URL and activity callbacks, as swizzling the
// delegate's class gives it on iOS: it sees each such call before the delegate's own operation.
// An answer of YES from it makes the call answer YES whatever the delegate answers.
class UIApplicationDelegateInterposer {
 public:
  virtual ~UIApplicationDelegateInterposer() = default;
  virtual bool application(const std::shared_ptr<UIApplication>& application,
                           const std::shared_ptr<NSURL>& url,
                           const std::shared_ptr<NSDictionary>& options) = 0;
  virtual bool application(const std::shared_ptr<UIApplication>& application,
                           const std::shared_ptr<NSUserActivity>& userActivity,
                           const UIApplicationRestorationHandler& restorationHandler) = 0;
};

class UIApplication : public UIResponder {
 public:
  // The shared application, or null before the application main function made it.
  static std::shared_ptr<UIApplication> sharedApplication();

  // The application's delegate. The application keeps it for the life of the process.
  std::shared_ptr<NSObject> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<NSObject> delegate) { delegate_ = std::move(delegate); }

  // The key window, or null.
  std::shared_ptr<UIWindow> keyWindow() const { return key_window_.lock(); }
  // The windows that exist, oldest first.
  std::vector<std::shared_ptr<UIWindow>> windows() const;

  // Message sends to the delegate, as the system (and SDKs that call the delegate themselves)
  // make them. Each runs the interposers first, then the delegate's own operation if it has
  // one, and answers YES if any of them did. An exception that escapes ends the application
  // (see TerminateWithUncaughtException).
  bool sendLaunchToDelegate(const std::shared_ptr<NSDictionary>& launchOptions);
  bool sendOpenURLToDelegate(const std::shared_ptr<NSURL>& url,
                             const std::shared_ptr<NSDictionary>& options);
  bool sendUserActivityToDelegate(const std::shared_ptr<NSUserActivity>& userActivity,
                                  const UIApplicationRestorationHandler& restorationHandler);

  // Adds a hook on the delegate's URL and activity callbacks. The application keeps it.
  void attachDelegateInterposer(std::shared_ptr<UIApplicationDelegateInterposer> interposer);

  // Called by UIWindow.
  void windowCreated(const std::shared_ptr<UIWindow>& window);
  void windowBecameKey(const std::shared_ptr<UIWindow>& window) { key_window_ = window; }

  // Made once by the application main function; tests make their own.
  static std::shared_ptr<UIApplication> MakeShared();

 private:
  std::shared_ptr<NSObject> delegate_;
  std::weak_ptr<UIWindow> key_window_;
  std::vector<std::weak_ptr<UIWindow>> windows_;
  std::vector<std::shared_ptr<UIApplicationDelegateInterposer>> interposers_;
};

// Ends the process as an uncaught exception ends an iOS application: one message on standard
// error that names the callback, the exception and its reason, then exit status
// kUncaughtExceptionExitStatus without running exit handlers. Any thread.
inline constexpr int kUncaughtExceptionExitStatus = 134;
[[noreturn]] void TerminateWithUncaughtException(const std::string& where,
                                                 std::exception_ptr exception);

// Creates the application object and one instance of the delegate class named
// `delegateClassName` (by its plain initialisation), makes it the delegate, delivers the launch
// from the main loop it then runs on the calling thread, and returns the status the loop ends
// with. Also stands in for the operating system: the arguments after argv[0] are its launch
// settings (see --help), and standard input carries its later deliveries, one command a line.
// `principalClassName` must be null or name UIApplication itself.
int UIApplicationMain(int argc, char* argv[], std::shared_ptr<NSString> principalClassName,
                      std::shared_ptr<NSString> delegateClassName);
