#include "LinkingHandler.h"

#include <glog/logging.h>

#include <set>

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/BridgeImpl.h"

namespace runtime {
namespace {

// Which links are the app's own: the URL schemes of the URL types that Info.plist names after
// the app's bundle identifier (other URL types belong to SDKs, such as the Google sign-in
// return), and https links of the domains the signed app claims for universal links.
struct OwnLinks {
  std::set<std::string> schemes;
  std::set<std::string> domains;
};

// A bundle whose Info.plist or entitlements cannot be read at all has said so already, once
// (NSBundle); what is said here is a readable file that still leaves the app no links of its own.
OwnLinks ReadOwnLinks() {
  OwnLinks links;
  auto bundle = NSBundle::mainBundle();
  auto info = bundle->infoDictionary();
  auto identifier = info->objectForKey<NSString>("CFBundleIdentifier");
  for (const auto& type : NSBundle::URLTypes(*info)) {
    if (identifier && type.name == identifier->UTF8String()) {
      links.schemes.insert(type.schemes.begin(), type.schemes.end());
    }
  }
  if (links.schemes.empty() && info->count() > 0) {
    LOG(ERROR) << "runtime: the app's own links are declined: "
               << (identifier == nullptr
                       ? "Info.plist has no string CFBundleIdentifier to name its URL type"
                       : "Info.plist has no URL type with a scheme named '" +
                             identifier->UTF8String() + "'");
  }
  auto entitlements = bundle->entitlements();
  links.domains = NSBundle::AppLinkDomains(*entitlements);
  if (links.domains.empty() && entitlements->count() > 0) {
    LOG(ERROR) << "runtime: https links are declined: the entitlements claim no applinks: domain";
  }
  return links;
}

// The application bundle does not change while the app runs.
const OwnLinks& TheOwnLinks() {
  static const OwnLinks links = ReadOwnLinks();
  return links;
}

void HandToTheBundle(const std::string& url) {
  for (const auto& bridge : LiveBridges()) bridge->impl().DeliverURL(url);
}

}  // namespace

bool LinkingHandler::application(const std::shared_ptr<UIApplication>&,
                                 const std::shared_ptr<NSURL>& url,
                                 const std::shared_ptr<NSDictionary>&) {
  if (url == nullptr) return false;
  const OwnLinks& own = TheOwnLinks();
  bool ours = own.schemes.count(url->scheme()) > 0 ||
              (url->scheme() == "https" && own.domains.count(ASCIILowercase(url->host())) > 0);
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
