// The launch that the operating system makes, read from the options after argv[0] (see the
// application main function's --help).
#pragma once

#include <memory>

#include "platform/foundation/Foundation.h"

namespace uikit {

struct LaunchSettings {
  std::shared_ptr<NSURL> url;
  std::shared_ptr<NSUserActivity> activity;
  bool help = false;
};

// A malformed option is reported on standard error and skipped; the rest still count. The
// screen options take effect on the main screen at once, so: main thread.
LaunchSettings ParseLaunchArguments(int argc, char* argv[]);

}  // namespace uikit
