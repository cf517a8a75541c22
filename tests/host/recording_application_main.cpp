// Stands in for the application main function in the probes that main_test runs: prints what
// it was given, checks that an autorelease scope is open around it, and returns the status
// named by PROBE_STATUS.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/uikit/UIApplication.h"

namespace {

struct ReportsRelease : NSObject {
  ~ReportsRelease() override { std::printf("autoreleased object released\n"); }
};

}  // namespace

int UIApplicationMain(int argc, char* argv[], std::shared_ptr<NSString> principalClassName,
                      std::shared_ptr<NSString> delegateClassName) {
  std::printf("UIApplicationMain argc=%d\n", argc);
  for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
  std::printf("argv is the process's own: %s\n",
              argv[0] == program_invocation_name && argv[argc] == nullptr ? "yes" : "no");
  std::printf("principal=%s\n",
              principalClassName ? principalClassName->UTF8String().c_str() : "nil");
  std::printf("delegate=%s\n", delegateClassName ? delegateClassName->UTF8String().c_str() : "nil");
  // Released only when the scope that main opened closes.
  objc_autorelease(std::make_shared<ReportsRelease>());
  std::atexit([] { std::printf("main returned\n"); });
  const char* status = std::getenv("PROBE_STATUS");
  return status ? std::atoi(status) : 0;
}
