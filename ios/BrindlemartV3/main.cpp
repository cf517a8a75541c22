/*
 * Runs UIApplicationMain with AppDelegate's class name inside an autorelease pool, popped before
 * the status is returned.
 */
#include "AppDelegate.h"

int main(int argc, char* argv[]) {
  int status;
  AutoreleasePoolToken pool = objc_autoreleasePoolPush();
  {
    std::shared_ptr<NSString> appDelegateClassName =
        NSStringFromClass(objc::ClassOf<AppDelegate>());
    status = UIApplicationMain(argc, argv, nullptr, appDelegateClassName);
  }
  objc_autoreleasePoolPop(pool);
  return status;
}
