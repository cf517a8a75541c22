// The application bundle: the folder that holds the running executable, as in a flat iOS
// application bundle (BrindlemartV3.app/BrindlemartV3 beside Info.plist and the resources).
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Foundation.h"

class NSBundle : public NSObject {
 public:
  explicit NSBundle(std::string path) : path_(std::move(path)) {}

  // The application's own bundle: one object for the process, so that its files are read, and
  // their faults reported, once however many frameworks ask. Cheap: it reads nothing itself.
  // Any thread.
  static std::shared_ptr<NSBundle> mainBundle();
  // Makes mainBundle answer a fresh bundle at `path` instead of the executable's folder (an
  // empty path undoes it), which reads its files anew, as the next process would. For tests and
  // tools that lay out a bundle of their own. Main thread only.
  static void SetMainBundlePath(std::string path);

  const std::string& bundlePath() const { return path_; }

  // The file URL of `name`.`extension` directly in the bundle, or null when there is no such
  // regular file. Looks the file up afresh on every call; never opens or reads it.
  std::shared_ptr<NSURL> URLForResource(const std::string& name,
                                        const std::string& extension) const;

  // Info.plist of the bundle, read at the first call and kept, as iOS does. An empty dictionary
  // when it is missing or cannot be read; the first call reports why, in one line on standard
  // error. Any thread.
  std::shared_ptr<NSDictionary> infoDictionary() const;

  // The entitlements that the signed executable carries. Code signing cannot be done here, so
  // they are the file `CFBundleExecutable`.entitlements in the bundle (the bundle folder's name
  // without ".app" when Info.plist names no executable). Read, kept and reported as
  // infoDictionary is. Any thread.
  std::shared_ptr<NSDictionary> entitlements() const;

  // The URL types an Info.plist declares: each with its name and its schemes, lower-cased as
  // URLs carry them (NSURL::scheme).
  struct URLType {
    std::string name;
    std::vector<std::string> schemes;
  };
  static std::vector<URLType> URLTypes(const NSDictionary& info);

  // The web domains that entitlements claim for universal links (the `applinks:` entries of the
  // associated domains), lower-cased as URLs carry hosts. The system continues a web-browsing
  // activity in the app only for a link of one of them.
  static std::set<std::string> AppLinkDomains(const NSDictionary& entitlements);

  // Whether `url` is a universal link of this app: an https link of a domain its entitlements
  // claim. Nothing else may reach the app as a web page. Costs a lookup, as the linking handler
  // asks it for every URL it is offered. Any thread.
  bool claimsUniversalLink(const NSURL& url) const;

 private:
  std::string path_;
  mutable std::once_flag info_read_, entitlements_read_;
  mutable std::shared_ptr<NSDictionary> info_, entitlements_;
  mutable std::set<std::string> app_link_domains_;  // of entitlements_, set with it
};
