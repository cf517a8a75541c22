#include "GoogleSignIn.h"

namespace google_signin {

bool URLHandler::application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&,
                             const std::shared_ptr<NSDictionary>&) {
  return false;
}

}  // namespace google_signin
