// A property that a harness finds broken must end the run as a crash does, so that libFuzzer
// keeps the input; assert() would vanish in a release build. The message goes where sanitizer
// reports go, which stays open when libFuzzer closes the program's own stderr (-close_fd_mask).
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdlib>

#define FUZZ_CHECK_TEXT(x) #x
#define FUZZ_CHECK_LINE(x) FUZZ_CHECK_TEXT(x)
#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      __sanitizer_report_error_summary(                                             \
          __FILE__ ":" FUZZ_CHECK_LINE(__LINE__) ": property broken: " #condition); \
      std::abort();                                                                 \
    }                                                                               \
  } while (false)
