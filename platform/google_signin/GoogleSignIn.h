// The runtime's Google sign-in module: starts a sign-in, and completes it when the sign-in page
// returns to the app through its callback URL. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Foundation.h"
#include "platform/uikit/UIApplication.h"

namespace google_signin {

// The path of the return URL, under the callback scheme.
inline constexpr const char* kReturnPath = "/oauth2redirect/google";

struct PendingSignIn {
  // The reversed client ID, lower-cased as URL schemes compare.
  std::string callback_scheme;
  // The nonce that the return must carry back, so that no other page can complete it.
  std::string state;
  // A return that completes it, as the sign-in page makes one once the person agrees.
  std::shared_ptr<NSURL> completion_url;
};

struct SignInResult {
  bool completed = false;          // false: the sign-in page returned an error
  std::string authorization_code;  // when completed
  std::string error;               // when not
};

class SignIn {
 public:
  SignIn() = delete;

  // Starts a sign-in, replacing any pending one, and says on standard error which return
  // completes it. Raises an NSException, leaving things as they were, when the main bundle
  // cannot sign in: GoogleService-Info.plist has no REVERSED_CLIENT_ID, or Info.plist does not
  // declare it among its URL schemes (the page could not return to the app).
  static PendingSignIn Start();
  static bool HasPendingSignIn();
  // How the last sign-in ended; none while none has.
  static std::optional<SignInResult> LastResult();
};

class URLHandler {
 public:
  URLHandler() = delete;
  // Answers YES when `url` is the return of the pending sign-in (its callback scheme, return
  // path and state), which then ends: completed by a code, or failed by an error. Anything
  // else, a malformed return included, answers NO and leaves the pending sign-in as it was.
  static bool application(const std::shared_ptr<UIApplication>& application,
                          const std::shared_ptr<NSURL>& url,
                          const std::shared_ptr<NSDictionary>& options);
};

}  // namespace google_signin
