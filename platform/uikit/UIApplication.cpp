/*
 * Keeps the one shared application in a slot that lives for the whole process, and delivers the
 * launch, URL and activity messages to its delegate. Each send learns whether the delegate answers
 * a callback by casting to that callback's interface. URL and activity sends run the interposers
 * before the delegate and OR all their answers. An exception that escapes a send ends the process.
 * Windows are tracked through weak pointers, so the application never keeps one alive.
 */
#include "UIApplication.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace {
std::shared_ptr<UIApplication>& SharedApplicationSlot() {
  // Never destroyed: the system keeps the application and its delegate for the life of the
  // process, so nothing they hold (a runtime thread, say) is torn down during exit.
  static auto* slot = new std::shared_ptr<UIApplication>;
  return *slot;
}
}  // namespace

OBJC_REGISTER_CLASS(UIApplication);

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
  return SharedApplicationSlot();
}

// Overwrites whatever the slot held, so after a second call sharedApplication returns the newer
// application.
std::shared_ptr<UIApplication> UIApplication::MakeShared() {
  auto application = std::make_shared<UIApplication>();
  SharedApplicationSlot() = application;
  return application;
}

// Windows already destroyed are skipped, so the result can be shorter than windows_.
std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
  std::vector<std::shared_ptr<UIWindow>> alive;
  for (const auto& window : windows_) {
    if (auto strong = window.lock()) alive.push_back(std::move(strong));
  }
  return alive;
}

void UIApplication::windowCreated(const std::shared_ptr<UIWindow>& window) {
  // Expired entries are pruned only here, which keeps windows_ from growing as windows come and
  // go.
  std::erase_if(windows_, [](const auto& window) { return window.expired(); });
  windows_.push_back(window);
}

void UIApplication::attachDelegateInterposer(
    std::shared_ptr<UIApplicationDelegateInterposer> interposer) {
  interposers_.push_back(std::move(interposer));
}

namespace {

// Callbacks take a shared_ptr, so the raw this is turned back into one through objc::Self.
std::shared_ptr<UIApplication> Self(UIApplication* application) {
  return std::static_pointer_cast<UIApplication>(
      objc::Self(static_cast<UIResponder*>(application)));
}

// Runs one delegate callback; an exception that escapes it ends the application.
template <class Call>
auto Guarded(const char* selector, Call call) {
  try {
    return call();
  } catch (...) {
    TerminateWithUncaughtException(selector, std::current_exception());
  }
}

}  // namespace

bool UIApplication::sendLaunchToDelegate(const std::shared_ptr<NSDictionary>& launchOptions) {
  // The launch skips the interposers, and a delegate without the Launching interface (or no
  // delegate at all) lets the launch go on as YES.
  auto* callback = dynamic_cast<UIApplicationDelegate::Launching*>(delegate_.get());
  if (callback == nullptr) return true;
  return Guarded("application:didFinishLaunchingWithOptions:",
                 [&] { return callback->application(Self(this), launchOptions); });
}

bool UIApplication::sendOpenURLToDelegate(const std::shared_ptr<NSURL>& url,
                                          const std::shared_ptr<NSDictionary>& options) {
  return Guarded("application:openURL:options:", [&] {
    auto self = Self(this);
    bool handled = false;
    // Uses |= rather than || so that every interposer and the delegate still run after one has
    // answered YES.
    for (const auto& interposer : interposers_)
      handled |= interposer->application(self, url, options);
    if (auto* callback = dynamic_cast<UIApplicationDelegate::OpeningURLs*>(delegate_.get())) {
      handled |= callback->application(self, url, options);
    }
    return handled;
  });
}

bool UIApplication::sendUserActivityToDelegate(
    const std::shared_ptr<NSUserActivity>& userActivity,
    const UIApplicationRestorationHandler& restorationHandler) {
  return Guarded("application:continueUserActivity:restorationHandler:", [&] {
    auto self = Self(this);
    bool handled = false;
    for (const auto& interposer : interposers_) {
      handled |= interposer->application(self, userActivity, restorationHandler);
    }
    if (auto* callback =
            dynamic_cast<UIApplicationDelegate::ContinuingUserActivities*>(delegate_.get())) {
      handled |= callback->application(self, userActivity, restorationHandler);
    }
    return handled;
  });
}

bool ConformsToUIApplicationDelegate(const NSObject& object) {
  return dynamic_cast<const UIApplicationDelegate*>(&object) != nullptr;
}

// Rethrows only to learn the exception's type: an NSException supplies its own name and reason,
// another std::exception its typeid name and what(); anything else is named "unknown" with reason
// "unknown".
void TerminateWithUncaughtException(const std::string& where, std::exception_ptr exception) {
  std::string name = "std::exception", reason = "unknown";
  try {
    std::rethrow_exception(exception);
  } catch (const NSException& e) {
    name = e.name();
    reason = e.reason();
  } catch (const std::exception& e) {
    name = typeid(e).name();
    reason = e.what();
  } catch (...) {
    name = "unknown";
  }
  std::string message = "*** Terminating app due to uncaught exception '" + name + "', reason: '" +
                        reason + "' (in " + where + ")\n";
  // Flushes pending standard output first, because _Exit skips the stdio flushing that exit would
  // do.
  fflush(stdout);
  // write(2) rather than stdio: another thread may hold stderr's lock at this moment.
  ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  std::_Exit(kUncaughtExceptionExitStatus);
}
