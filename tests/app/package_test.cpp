// The package's files: the entitlements the executable is signed with and the property list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace {

// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
// value; callers ASSERT on the null result instead.
std::shared_ptr<NSDictionary> Read(const std::string& path) {
  std::string error;
  auto dictionary = std::dynamic_pointer_cast<NSDictionary>(ReadPropertyListFile(path, &error));
  EXPECT_NE(dictionary, nullptr) << error;
  return dictionary;
}

std::string String(const NSDictionary& dictionary, const std::string& key) {
  auto value = dictionary.objectForKey<NSString>(key);
  // A missing or non-string value becomes "<missing>", so a comparison fails with readable text
  // instead of dereferencing null.
  return value ? value->UTF8String() : "<missing>";
}

std::vector<std::string> Strings(const NSDictionary& dictionary, const std::string& key) {
  std::vector<std::string> strings;
  auto array = dictionary.objectForKey<NSArray>(key);
  // A missing array becomes one "<missing>" entry; elements that are not strings still take their
  // place, as "<not a string>".
  if (array == nullptr) return {"<missing>"};
  for (const auto& object : array->objects()) {
    auto string = std::dynamic_pointer_cast<NSString>(object);
    strings.push_back(string ? string->UTF8String() : "<not a string>");
  }
  return strings;
}

// Whether `name` is a DNS host name, as an associated domain must be: labels of ASCII letters,
// digits and hyphens, each 1 to 63 long and neither starting nor ending with a hyphen, joined by
// dots; at least two of them, the last not all digits (that would be an address). A scheme, a
// port, a path or a wildcard is not part of one.
bool IsHostName(const std::string& name) {
  // 253 characters is the limit for the whole name.
  if (name.size() > 253) return false;
  std::vector<std::string> labels;
  // Splits at every dot and keeps empty pieces: "a..b" gives "a", "", "b" and "x.com." ends with
  // "", both rejected below; the last piece is taken when find yields npos.
  for (std::size_t start = 0;;) {
    std::size_t dot = name.find('.', start);
    labels.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const std::string& label : labels) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      // Only ASCII letters, digits and hyphens: "_", a space, ':', '/', '*' and every byte of a
      // non-ASCII letter fail here.
      if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) {
        return false;
      }
    }
  }
  return labels.size() >= 2 && !std::all_of(labels.back().begin(), labels.back().end(), is_digit);
}

std::string Prefix(const std::string& identifier) {
  // The text before the first dot: "ABCDE.com.x.y" gives "ABCDE".
  return identifier.substr(0, identifier.find('.'));
}
std::string AfterPrefix(const std::string& identifier) {
  // The text after the first dot; with no dot, npos + 1 wraps to 0 and the whole string comes
  // back.
  return identifier.substr(identifier.find('.') + 1);
}

TEST(PackageTest, EntitlementsHoldExactlyTheFourGrants) {
  // Checked in the source folder and again in the built bundle.
  for (const std::string folder : {HOST_SOURCE_DIR, APP_BUNDLE}) {
    auto entitlements = Read(folder + "/BrindlemartV3.entitlements");
    ASSERT_NE(entitlements, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : entitlements->entries()) keys.push_back(key);
    // The keys must be exactly these four, in the order entries() yields them.
    EXPECT_EQ(keys, (std::vector<std::string>{"application-identifier", "aps-environment",
                                              "com.apple.developer.associated-domains",
                                              "keychain-access-groups"}));
    EXPECT_EQ(String(*entitlements, "aps-environment"), "production");

    auto domains = Strings(*entitlements, "com.apple.developer.associated-domains");
    ASSERT_EQ(domains.size(), 1u);
    ASSERT_EQ(domains[0].rfind("applinks:", 0), 0u);
    // Drops the 9 characters of "applinks:", leaving the bare domain.
    std::string domain = domains[0].substr(9);
    EXPECT_TRUE(IsHostName(domain)) << "a bare host name: " << domain;

    auto groups = Strings(*entitlements, "keychain-access-groups");
    ASSERT_EQ(groups.size(), 1u);
    std::string application_identifier = String(*entitlements, "application-identifier");
    // The keychain group shares the application identifier's prefix but not what follows it.
    EXPECT_EQ(Prefix(groups[0]), Prefix(application_identifier));
    EXPECT_NE(AfterPrefix(groups[0]), AfterPrefix(application_identifier));
    EXPECT_TRUE(groups[0].ends_with(".BrindlemartV3"));

    auto info = Read(folder + "/Info.plist");
    ASSERT_NE(info, nullptr);
    // What follows the prefix of the application identifier must be the bundle identifier.
    EXPECT_EQ(AfterPrefix(application_identifier), String(*info, "CFBundleIdentifier"));
  }
}

TEST(PackageTest, AnAssociatedDomainIsAnyHostNameAndNothingElse) {
  for (const char* name : {"brindlemart.com", "shop.example.co.uk", "xn--brindlemrt-b7a.de",
                           "a-1.b2.io", "BrindleMart.COM"}) {
    EXPECT_TRUE(IsHostName(name)) << name;
  }
  for (const char* name :
       {"", "localhost", "brindlemart.com.", ".brindlemart.com", "brindlemart..com",
        "-brindlemart.com", "brindlemart-.com", "https://brindlemart.com", "brindlemart.com:443",
        "brindlemart.com/product", "*.brindlemart.com", "brindle mart.com", "brindle_mart.com",
        "brindlemärt.com", "192.168.0.1", "brindlemart.com?mode=developer"}) {
    EXPECT_FALSE(IsHostName(name)) << name;
  }
  // 63 characters is the longest label allowed; 64 fails.
  EXPECT_TRUE(IsHostName(std::string(63, 'a') + ".com"));
  EXPECT_FALSE(IsHostName(std::string(64, 'a') + ".com"));
}

TEST(PackageTest, InfoPlistNamesTheExecutableTheMinimumSystemAndTheLinkSchemes) {
  auto info = Read(std::string(APP_BUNDLE) + "/Info.plist");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(String(*info, "CFBundleExecutable"), "BrindlemartV3");
  EXPECT_EQ(String(*info, "MinimumOSVersion"), "9.0");
  std::vector<std::string> schemes;
  // Schemes are gathered across every URL type, in order.
  for (const auto& type : info->objectForKey<NSArray>("CFBundleURLTypes")->objects()) {
    for (const auto& scheme :
         Strings(*std::dynamic_pointer_cast<NSDictionary>(type), "CFBundleURLSchemes")) {
      schemes.push_back(scheme);
    }
  }
  auto configuration = Read(std::string(APP_BUNDLE) + "/GoogleService-Info.plist");
  ASSERT_NE(configuration, nullptr);
  // Exactly two schemes: the app's own and the SDK configuration's REVERSED_CLIENT_ID.
  EXPECT_EQ(schemes, (std::vector<std::string>{"brindlemart",
                                               String(*configuration, "REVERSED_CLIENT_ID")}));
  // The SDK configuration must name the same bundle identifier as Info.plist.
  EXPECT_EQ(String(*configuration, "BUNDLE_ID"), String(*info, "CFBundleIdentifier"));
}

}  // namespace
