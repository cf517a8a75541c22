// The launch options are what the system (or whoever starts the process) passes in argv: the
// input is cut at each NUL into the arguments after argv[0].
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/uikit/LaunchArguments.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr CGRect kDefaultScreen = CGRectMake(0, 0, 390, 844);

// Whether `value` is the argument right after some `option` in `arguments`.
bool FollowsOption(const std::vector<std::string>& arguments, const std::string& option,
                   const std::string& value) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i - 1] == option && arguments[i] == value) return true;
  }
  return false;
}

bool Contains(const std::vector<std::string>& arguments, const std::string& argument) {
  for (const auto& each : arguments) {
    if (each == argument) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  if (size > 0) {
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == '\0') {
        arguments.emplace_back();
      } else {
        arguments.back().push_back(static_cast<char>(data[i]));
      }
    }
  }
  std::string program = "BrindlemartV3";
  std::vector<char*> argv{program.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Each input starts from the device's default, as each launch of the process does.
  UIScreen::SetMainScreenBounds(kDefaultScreen);
  uikit::LaunchSettings settings =
      uikit::ParseLaunchArguments(static_cast<int>(argv.size() - 1), argv.data());

  if (settings.url != nullptr) {
    FUZZ_CHECK(FollowsOption(arguments, "--launch-url", settings.url->absoluteString()));
  }
  if (settings.activity != nullptr) {
    FUZZ_CHECK(settings.activity->activityType() == NSUserActivityTypeBrowsingWeb);
    FUZZ_CHECK(settings.activity->webpageURL() != nullptr);
    FUZZ_CHECK(FollowsOption(arguments, "--launch-activity",
                             settings.activity->webpageURL()->absoluteString()));
  }
  if (settings.help) FUZZ_CHECK(Contains(arguments, "--help"));
  if (auto screen = UIScreen::mainScreen()) {
    CGRect bounds = screen->bounds();
    FUZZ_CHECK(bounds.size.width > 0 && bounds.size.width < 1e6);
    FUZZ_CHECK(bounds.size.height > 0 && bounds.size.height < 1e6);
  } else {
    FUZZ_CHECK(Contains(arguments, "--no-screen"));
  }
  return 0;
}
