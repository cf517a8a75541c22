/*
 * Finds the application bundle as the folder of the running executable and keeps one bundle object
 * per process in a mutex-guarded slot that SetMainBundlePath can replace. Each bundle reads its
 * Info.plist and entitlements lazily, each at most once through its own once_flag; reading the
 * entitlements also fills the app-link domain set, so claimsUniversalLink calls entitlements
 * before consulting that set. URLTypes and AppLinkDomains are static parsers over already-read
 * dictionaries, and URLForResource checks the file system afresh on each call.
 */
#include "NSBundle.h"

#include <glog/logging.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/PropertyList.h"

namespace {

struct MainBundleSlot {
  std::mutex mutex;
  std::shared_ptr<NSBundle> bundle;
};

MainBundleSlot& TheMainBundleSlot() {
  // Never deleted, so threads that ask for the main bundle during exit still find the slot.
  static auto* slot = new MainBundleSlot;
  return *slot;
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  // readlink does not NUL-terminate, so the returned length bounds the string; on failure the
  // current folder "." stands in.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(length));
  auto slash = path.rfind('/');
  // E.g. "/opt/app/Shop" gives "/opt/app"; an executable directly in "/" gives slash 0 and "/"
  // rather than an empty path.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The bundle's own files, which the program reads whole: the one reading of each, or an empty
// dictionary and one line saying why.
std::shared_ptr<NSDictionary> ReadBundleFile(const std::string& path) {
  std::string error;
  auto dictionary = ReadPropertyListDictionary(path, &error);
  if (dictionary != nullptr) return dictionary;
  // Each caller reaches this inside a call_once, so a broken file is logged once per bundle
  // object.
  LOG(ERROR) << "bundle: " << error;
  // An empty dictionary instead of null lets callers look up keys without a null check.
  return NSDictionary::dictionary();
}

}  // namespace

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  MainBundleSlot& slot = TheMainBundleSlot();
  std::lock_guard lock(slot.mutex);
  // Callers get a shared_ptr, so a bundle they hold stays alive after SetMainBundlePath swaps the
  // slot.
  if (slot.bundle == nullptr) slot.bundle = std::make_shared<NSBundle>(ExecutableFolder());
  return slot.bundle;
}

void NSBundle::SetMainBundlePath(std::string path) {
  MainBundleSlot& slot = TheMainBundleSlot();
  std::lock_guard lock(slot.mutex);
  // A new object brings fresh once_flags, so its files are read again on first use.
  slot.bundle = std::make_shared<NSBundle>(path.empty() ? ExecutableFolder() : std::move(path));
}

std::shared_ptr<NSURL> NSBundle::URLForResource(const std::string& name,
                                                const std::string& extension) const {
  // A name that climbs out of the bundle or into a subfolder is not a resource of it.
  if (name.empty() || name.find('/') != std::string::npos ||
      extension.find('/') != std::string::npos) {
    return nullptr;
  }
  // E.g. "GoogleService-Info" and "plist" give path_ + "/GoogleService-Info.plist"; an empty
  // extension adds no dot.
  std::string file = path_ + "/" + name + (extension.empty() ? "" : "." + extension);
  struct stat info;
  // stat follows symbolic links; a folder or a missing file gives null.
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return NSURL::fileURLWithPath(file);
}

std::shared_ptr<NSDictionary> NSBundle::infoDictionary() const {
  // Concurrent first callers wait for the one read; afterwards `info_` is only read.
  std::call_once(info_read_, [this] { info_ = ReadBundleFile(path_ + "/Info.plist"); });
  return info_;
}

std::shared_ptr<NSDictionary> NSBundle::entitlements() const {
  std::call_once(entitlements_read_, [this] {
    std::string executable;
    // infoDictionary never answers null, so this dereference needs no check.
    if (auto name = infoDictionary()->objectForKey<NSString>("CFBundleExecutable")) {
      executable = name->UTF8String();
    }
    // A name that leads out of the bundle names no file of it.
    if (executable.empty() || executable.find('/') != std::string::npos) {
      // E.g. path_ "/x/Shop.app" gives "Shop"; a path_ without '/' makes rfind npos, and npos + 1
      // wraps to 0, giving the whole path.
      executable = path_.substr(path_.rfind('/') + 1);
      if (executable.ends_with(".app")) executable.resize(executable.size() - 4);
    }
    entitlements_ = ReadBundleFile(path_ + "/" + executable + ".entitlements");
    // Filled inside the same call_once, so any thread that has returned from entitlements sees the
    // complete set.
    app_link_domains_ = AppLinkDomains(*entitlements_);
  });
  return entitlements_;
}

std::vector<NSBundle::URLType> NSBundle::URLTypes(const NSDictionary& info) {
  std::vector<URLType> url_types;
  auto types = info.objectForKey<NSArray>("CFBundleURLTypes");
  // A missing or non-array CFBundleURLTypes gives no types.
  if (types == nullptr) return url_types;
  for (const auto& object : types->objects()) {
    auto type = std::dynamic_pointer_cast<NSDictionary>(object);
    // Entries that are not dictionaries are skipped; a dictionary without a name or schemes still
    // yields an entry.
    if (type == nullptr) continue;
    URLType url_type;
    if (auto name = type->objectForKey<NSString>("CFBundleURLName"))
      url_type.name = name->UTF8String();
    if (auto schemes = type->objectForKey<NSArray>("CFBundleURLSchemes")) {
      for (const auto& scheme : schemes->objects()) {
        if (auto text = std::dynamic_pointer_cast<NSString>(scheme)) {
          // Lower-cased so exact comparison with a lower-cased scheme, as in DeclaresURLScheme,
          // matches regardless of case in Info.plist.
          url_type.schemes.push_back(ASCIILowercase(text->UTF8String()));
        }
      }
    }
    url_types.push_back(std::move(url_type));
  }
  return url_types;
}

bool NSBundle::claimsUniversalLink(const NSURL& url) const {
  entitlements();  // reads them, and their domains, at the first call
  // Only https counts; the host is lower-cased to match the lower-cased set.
  return url.scheme() == "https" && app_link_domains_.count(ASCIILowercase(url.host())) > 0;
}

std::set<std::string> NSBundle::AppLinkDomains(const NSDictionary& entitlements) {
  std::set<std::string> domains;
  auto entries = entitlements.objectForKey<NSArray>("com.apple.developer.associated-domains");
  if (entries == nullptr) return domains;
  for (const auto& object : entries->objects()) {
    auto entry = std::dynamic_pointer_cast<NSString>(object);
    if (entry && entry->UTF8String().starts_with("applinks:")) {
      // substr(9) drops the nine characters of "applinks:"; e.g. "applinks:Example.com" gives
      // "example.com"; entries with other prefixes are ignored.
      domains.insert(ASCIILowercase(entry->UTF8String().substr(9)));
    }
  }
  return domains;
}
