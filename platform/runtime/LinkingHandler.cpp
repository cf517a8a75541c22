#include "LinkingHandler.h"

namespace runtime {

bool LinkingHandler::application(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&,
                                 const std::shared_ptr<NSDictionary>&) {
  return false;
}

bool LinkingHandler::application(const std::shared_ptr<UIApplication>&,
                                 const std::shared_ptr<NSUserActivity>&,
                                 const UIApplicationRestorationHandler&) {
  return true;
}

}  // namespace runtime
