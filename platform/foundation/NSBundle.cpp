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
  auto info = ReadPropertyListDictionary(path_ + "/Info.plist", &error);
  if (info == nullptr) {
    LOG(ERROR) << "Info.plist of " << path_ << ": " << error;
    return NSDictionary::dictionary();
  }
  return info;
}

std::vector<NSBundle::URLType> NSBundle::URLTypes(const NSDictionary& info) {
  std::vector<URLType> url_types;
  auto types = info.objectForKey<NSArray>("CFBundleURLTypes");
  if (types == nullptr) return url_types;
  for (const auto& object : types->objects()) {
    auto type = std::dynamic_pointer_cast<NSDictionary>(object);
    if (type == nullptr) continue;
    URLType url_type;
    if (auto name = type->objectForKey<NSString>("CFBundleURLName"))
      url_type.name = name->UTF8String();
    if (auto schemes = type->objectForKey<NSArray>("CFBundleURLSchemes")) {
      for (const auto& scheme : schemes->objects()) {
        if (auto text = std::dynamic_pointer_cast<NSString>(scheme)) {
          url_type.schemes.push_back(ASCIILowercase(text->UTF8String()));
        }
      }
    }
    url_types.push_back(std::move(url_type));
  }
  return url_types;
}
