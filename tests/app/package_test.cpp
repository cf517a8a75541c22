// The package's files: the entitlements the executable is signed with and the property list.
#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"

namespace {

std::shared_ptr<NSDictionary> Read(const std::string& path) {
  std::string error;
  auto dictionary = std::dynamic_pointer_cast<NSDictionary>(ReadPropertyListFile(path, &error));
  EXPECT_NE(dictionary, nullptr) << error;
  return dictionary;
}

std::string String(const NSDictionary& dictionary, const std::string& key) {
  auto value = dictionary.objectForKey<NSString>(key);
  return value ? value->UTF8String() : "<missing>";
}

std::vector<std::string> Strings(const NSDictionary& dictionary, const std::string& key) {
  std::vector<std::string> strings;
  auto array = dictionary.objectForKey<NSArray>(key);
  if (array == nullptr) return {"<missing>"};
  for (const auto& object : array->objects()) {
    auto string = std::dynamic_pointer_cast<NSString>(object);
    strings.push_back(string ? string->UTF8String() : "<not a string>");
  }
  return strings;
}

std::string Prefix(const std::string& identifier) {
  return identifier.substr(0, identifier.find('.'));
}
std::string AfterPrefix(const std::string& identifier) {
  return identifier.substr(identifier.find('.') + 1);
}

TEST(PackageTest, EntitlementsHoldExactlyTheFourGrants) {
  for (const std::string folder : {HOST_SOURCE_DIR, APP_BUNDLE}) {
    auto entitlements = Read(folder + "/BrindlemartV3.entitlements");
    ASSERT_NE(entitlements, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : entitlements->entries()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"application-identifier", "aps-environment",
                                              "com.apple.developer.associated-domains",
                                              "keychain-access-groups"}));
    EXPECT_EQ(String(*entitlements, "aps-environment"), "production");

    auto domains = Strings(*entitlements, "com.apple.developer.associated-domains");
    ASSERT_EQ(domains.size(), 1u);
    ASSERT_EQ(domains[0].rfind("applinks:", 0), 0u);
    std::string domain = domains[0].substr(9);
    EXPECT_EQ(domain.find_first_of(":*/"), std::string::npos) << "a bare domain: " << domain;
    EXPECT_EQ(std::count(domain.begin(), domain.end(), '.'), 1) << "no sub-domain: " << domain;

    auto groups = Strings(*entitlements, "keychain-access-groups");
    ASSERT_EQ(groups.size(), 1u);
    std::string application_identifier = String(*entitlements, "application-identifier");
    EXPECT_EQ(Prefix(groups[0]), Prefix(application_identifier));
    EXPECT_NE(AfterPrefix(groups[0]), AfterPrefix(application_identifier));
    EXPECT_TRUE(groups[0].ends_with(".BrindlemartV3"));

    auto info = Read(folder + "/Info.plist");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(AfterPrefix(application_identifier), String(*info, "CFBundleIdentifier"));
  }
}

TEST(PackageTest, InfoPlistNamesTheExecutableTheMinimumSystemAndTheLinkSchemes) {
  auto info = Read(std::string(APP_BUNDLE) + "/Info.plist");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(String(*info, "CFBundleExecutable"), "BrindlemartV3");
  EXPECT_EQ(String(*info, "MinimumOSVersion"), "9.0");
  std::vector<std::string> schemes;
  for (const auto& type : info->objectForKey<NSArray>("CFBundleURLTypes")->objects()) {
    for (const auto& scheme :
         Strings(*std::dynamic_pointer_cast<NSDictionary>(type), "CFBundleURLSchemes")) {
      schemes.push_back(scheme);
    }
  }
  auto configuration = Read(std::string(APP_BUNDLE) + "/GoogleService-Info.plist");
  ASSERT_NE(configuration, nullptr);
  EXPECT_EQ(schemes, (std::vector<std::string>{"brindlemart",
                                               String(*configuration, "REVERSED_CLIENT_ID")}));
  EXPECT_EQ(String(*configuration, "BUNDLE_ID"), String(*info, "CFBundleIdentifier"));
}

}  // namespace
