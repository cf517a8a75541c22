// Stands in for the application main function in the probes that main_test runs: prints what
// it was given, checks that it was handed the process's own argument vector and that an
// autorelease scope is open around it, and returns the status named by PROBE_STATUS.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/uikit/UIApplication.h"

namespace {

int process_argc = -1;
char** process_argv = nullptr;

// glibc hands the program's initialisers the very argc and argv that it is about to hand main,
// so main's own vector can be told from a copy of it.
void RememberProcessArguments(int argc, char** argv, char**) {
  process_argc = argc;
  process_argv = argv;
}
using ProgramInitialiser = void (*)(int, char**, char**);
[[gnu::section(".init_array"), gnu::used]] const ProgramInitialiser remember_process_arguments =
    RememberProcessArguments;

struct ReportsRelease : NSObject {
  ~ReportsRelease() override { std::printf("autoreleased object released\n"); }
};

// Made after the autorelease scopes' thread-local state, so destroyed before it: thread-local
// objects go in reverse order of their making, first of all once main has returned. Its line
// marks main's return, before anything that exit itself releases.
struct ReportsMainReturn {
  ~ReportsMainReturn() { std::printf("main returned\n"); }
};

}  // namespace

int UIApplicationMain(int argc, char* argv[], std::shared_ptr<NSString> principalClassName,
                      std::shared_ptr<NSString> delegateClassName) {
  std::printf("UIApplicationMain argc=%d\n", argc);
  for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
  std::printf("argc and argv are the process's own: %s\n",
              argc == process_argc && argv == process_argv ? "yes" : "no");
  std::printf("principal=%s\n",
              principalClassName ? principalClassName->UTF8String().c_str() : "nil");
  std::printf("delegate=%s\n", delegateClassName ? delegateClassName->UTF8String().c_str() : "nil");

  // Kept alive only by a scope that main opened; with none open it goes at once.
  auto object = std::make_shared<ReportsRelease>();
  std::weak_ptr<ReportsRelease> object_alive = object;
  objc_autorelease(std::move(object));
  std::printf("an autorelease scope is open: %s\n", object_alive.expired() ? "no" : "yes");
  thread_local ReportsMainReturn reports_main_return;

  std::printf("UIApplicationMain returns\n");
  const char* status = std::getenv("PROBE_STATUS");
  return status ? std::atoi(status) : 0;
}
