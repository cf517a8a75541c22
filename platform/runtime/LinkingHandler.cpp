#include "LinkingHandler.h"

#include <glog/logging.h>

#include <set>

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/BridgeImpl.h"

namespace runtime {
namespace {

// The app's own URL schemes: those of the URL types that Info.plist names after the app's
// bundle identifier (other URL types belong to SDKs, such as the Google sign-in return). Its
// other links, https links of the domains it claims, the bundle itself tells.
//
// A bundle whose Info.plist or entitlements cannot be read at all has said so already, once
// (NSBundle); what is said here is a readable file that still leaves the app no links of its own.
std::set<std::string> ReadOwnSchemes() {
  std::set<std::string> schemes;
  auto bundle = NSBundle::mainBundle();
  auto info = bundle->infoDictionary();
  auto identifier = info->objectForKey<NSString>("CFBundleIdentifier");
  for (const auto& type : NSBundle::URLTypes(*info)) {
    if (identifier && type.name == identifier->UTF8String()) {
      schemes.insert(type.schemes.begin(), type.schemes.end());
    }
  }
  if (schemes.empty() && info->count() > 0) {
    LOG(ERROR) << "runtime: the app's own links are declined: "
               << (identifier == nullptr
                       ? "Info.plist has no string CFBundleIdentifier to name its URL type"
                       : "Info.plist has no URL type with a scheme named '" +
                             identifier->UTF8String() + "'");
  }
  auto entitlements = bundle->entitlements();
  if (entitlements->count() > 0 && NSBundle::AppLinkDomains(*entitlements).empty()) {
    LOG(ERROR) << "runtime: https links are declined: the entitlements claim no applinks: domain";
  }
  return schemes;
}

// The application bundle does not change while the app runs.
const std::set<std::string>& TheOwnSchemes() {
  static const std::set<std::string> schemes = ReadOwnSchemes();
  return schemes;
}

void HandToTheBundle(const std::string& url) {
  for (const auto& bridge : LiveBridges()) bridge->impl().DeliverURL(url);
}

}  // namespace

bool LinkingHandler::application(const std::shared_ptr<UIApplication>&,
                                 const std::shared_ptr<NSURL>& url,
                                 const std::shared_ptr<NSDictionary>&) {
  if (url == nullptr) return false;
  bool ours = TheOwnSchemes().count(url->scheme()) > 0 ||
              NSBundle::mainBundle()->claimsUniversalLink(*url);
  if (!ours) return false;
  HandToTheBundle(url->absoluteString());
  return true;
}

bool LinkingHandler::application(const std::shared_ptr<UIApplication>&,
                                 const std::shared_ptr<NSUserActivity>& userActivity,
                                 const UIApplicationRestorationHandler&) {
  if (userActivity && userActivity->activityType() == NSUserActivityTypeBrowsingWeb &&
      userActivity->webpageURL()) {
    HandToTheBundle(userActivity->webpageURL()->absoluteString());
  }
  return true;
}

}  // namespace runtime
