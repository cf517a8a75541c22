/*
 * Turns the options after argv[0] into a LaunchSettings, one option at a time. URL and activity
 * options fill fields of the result. The screen options change the main screen's bounds as soon as
 * they are read, so a later one overrides an earlier one. A malformed option ends parsing and is
 * returned as the result's error.
 */
#include "LaunchArguments.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/uikit/ConsoleDelivery.h"
#include "platform/uikit/UIScreen.h"

namespace uikit {
namespace {

// Accepts only a whole string that parses as a number strictly between 0 and 1e6: "390" gives 390,
// "390px" fails the end check, and "0" fails the range.
bool ParseNumber(std::string_view text, double* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value > 0 && *value < 1e6;
}

std::shared_ptr<NSUserActivity> BrowsingActivity(std::shared_ptr<NSURL> url) {
  auto activity = NSUserActivity::initWithActivityType(NSUserActivityTypeBrowsingWeb);
  activity->setWebpageURL(std::move(url));
  return activity;
}

}  // namespace

LaunchSettings ParseLaunchArguments(int argc, char* argv[]) {
  LaunchSettings settings;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Consumes the next argument by advancing i, so the loop skips it; an option that ends argv is
    // a UsageError.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw console::UsageError(option + " needs a value");
      return argv[++i];
    };
    try {
      if (option == "--launch-url") {
        settings.url = URLArgument(option, value());
      } else if (option == "--launch-activity") {
        settings.activity =
            BrowsingActivity(WebPageArgument(option, value(), /*universal_link=*/true));
      } else if (option == "--screen") {
        std::string size = value();
        auto x = size.find('x');
        double width = 0, height = 0;
        // For "390x844", x is 3, so width reads "390" and height reads "844"; "390x" fails because
        // the empty height does not parse.
        if (x == std::string::npos || !ParseNumber(std::string_view(size).substr(0, x), &width) ||
            !ParseNumber(std::string_view(size).substr(x + 1), &height)) {
          throw console::UsageError("--screen: '" + size + "' is not WIDTHxHEIGHT");
        }
        UIScreen::SetMainScreenBounds(CGRectMake(0, 0, width, height));
      } else if (option == "--no-screen") {
        UIScreen::SetMainScreenBounds(std::nullopt);
      } else if (option == "--help") {
        settings.help = true;
      } else {
        throw console::UsageError("unknown option '" + option + "' (try --help)");
      }
    } catch (const console::UsageError& error) {
      // Options parsed before the bad one stay set in the returned settings.
      settings.error = error.what();
      return settings;
    }
  }
  return settings;
}

}  // namespace uikit
