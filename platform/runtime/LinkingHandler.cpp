#include "LinkingHandler.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/BridgeImpl.h"

namespace runtime {
namespace {

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Which links are the app's own: the URL schemes of the URL types that Info.plist names after
// the app's bundle identifier (other URL types belong to SDKs, such as the Google sign-in
// return), and https links of the domains the signed app claims for universal links.
struct OwnLinks {
  std::set<std::string> schemes;
  std::set<std::string> domains;
};

OwnLinks ReadOwnLinks() {
  OwnLinks links;
  auto bundle = NSBundle::mainBundle();
  auto info = bundle->infoDictionary();
  auto identifier = info->objectForKey<NSString>("CFBundleIdentifier");
  if (auto types = info->objectForKey<NSArray>("CFBundleURLTypes")) {
    for (const auto& object : types->objects()) {
      auto type = std::dynamic_pointer_cast<NSDictionary>(object);
      auto name = type ? type->objectForKey<NSString>("CFBundleURLName") : nullptr;
      auto schemes = type ? type->objectForKey<NSArray>("CFBundleURLSchemes") : nullptr;
      if (!name || !identifier || name->UTF8String() != identifier->UTF8String() || !schemes)
        continue;
      for (const auto& scheme : schemes->objects()) {
        if (auto text = std::dynamic_pointer_cast<NSString>(scheme))
          links.schemes.insert(Lowercase(text->UTF8String()));
      }
    }
  }
  auto executable = info->objectForKey<NSString>("CFBundleExecutable");
  std::string error;
  auto entitlements =
      executable
          ? std::dynamic_pointer_cast<NSDictionary>(ReadPropertyListFile(
                bundle->bundlePath() + "/" + executable->UTF8String() + ".entitlements", &error))
          : nullptr;
  if (auto domains = entitlements ? entitlements->objectForKey<NSArray>(
                                        "com.apple.developer.associated-domains")
                                  : nullptr) {
    for (const auto& object : domains->objects()) {
      auto entry = std::dynamic_pointer_cast<NSString>(object);
      if (entry && entry->UTF8String().rfind("applinks:", 0) == 0) {
        links.domains.insert(Lowercase(entry->UTF8String().substr(9)));
      }
    }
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
              (url->scheme() == "https" && own.domains.count(Lowercase(url->host())) > 0);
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
