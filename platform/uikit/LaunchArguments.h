// The launch that the operating system makes, read from the options after argv[0] (see the
// application main function's --help).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Foundation.h"

namespace uikit {

struct LaunchSettings {
  std::shared_ptr<NSURL> url;
  std::shared_ptr<NSUserActivity> activity;
  bool help = false;
  // What is wrong with the first malformed option; the launch must not go on. Quotes the
  // option as it was given.
  std::optional<std::string> error;
};

// Reads the options up to the first malformed one, which sets `error`. The screen options take
// effect on the main screen at once, so: main thread.
LaunchSettings ParseLaunchArguments(int argc, char* argv[]);

}  // namespace uikit
