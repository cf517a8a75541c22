// The application bundle: the folder that holds the running executable, as in a flat iOS
// application bundle (BrindlemartV3.app/BrindlemartV3 beside Info.plist and the resources).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Foundation.h"

class NSBundle : public NSObject {
 public:
  explicit NSBundle(std::string path) : path_(std::move(path)) {}

  // The application's own bundle. Cheap: it names a folder and reads nothing.
  static std::shared_ptr<NSBundle> mainBundle();
  // Makes mainBundle answer `path` instead of the executable's folder; an empty path undoes
  // it. For tests and tools that lay out a bundle of their own. Main thread only.
  static void SetMainBundlePath(std::string path);

  const std::string& bundlePath() const { return path_; }

  // The file URL of `name`.`extension` directly in the bundle, or null when there is no such
  // regular file. Looks the file up afresh on every call; never opens or reads it.
  std::shared_ptr<NSURL> URLForResource(const std::string& name,
                                        const std::string& extension) const;

  // Info.plist of the bundle, read afresh; an empty dictionary when it is missing or malformed
  // (reported once per call on standard error).
  std::shared_ptr<NSDictionary> infoDictionary() const;

  // The URL types an Info.plist declares: each with its name and its schemes, lower-cased as
  // URLs carry them (NSURL::scheme).
  struct URLType {
    std::string name;
    std::vector<std::string> schemes;
  };
  static std::vector<URLType> URLTypes(const NSDictionary& info);

 private:
  std::string path_;
};
