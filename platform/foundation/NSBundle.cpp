#include "NSBundle.h"

#include <glog/logging.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/PropertyList.h"

namespace {

std::string& OverriddenMainBundlePath() {
  static auto* path = new std::string;
  return *path;
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(length));
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  const std::string& overridden = OverriddenMainBundlePath();
  if (!overridden.empty()) return std::make_shared<NSBundle>(overridden);
  static const std::string executable_folder = ExecutableFolder();
  return std::make_shared<NSBundle>(executable_folder);
}

void NSBundle::SetMainBundlePath(std::string path) { OverriddenMainBundlePath() = std::move(path); }

std::shared_ptr<NSURL> NSBundle::URLForResource(const std::string& name,
                                                const std::string& extension) const {
  // A name that climbs out of the bundle or into a subfolder is not a resource of it.
  if (name.empty() || name.find('/') != std::string::npos ||
      extension.find('/') != std::string::npos) {
    return nullptr;
  }
  std::string file = path_ + "/" + name + (extension.empty() ? "" : "." + extension);
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return NSURL::fileURLWithPath(file);
}

std::shared_ptr<NSDictionary> NSBundle::infoDictionary() const {
  std::string error;
  auto info =
      std::dynamic_pointer_cast<NSDictionary>(ReadPropertyListFile(path_ + "/Info.plist", &error));
  if (info == nullptr) {
    LOG(ERROR) << "Info.plist of " << path_ << ": "
               << (error.empty() ? "its top level is not a dictionary" : error);
    return NSDictionary::dictionary();
  }
  return info;
}
