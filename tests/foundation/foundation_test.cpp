#include "platform/foundation/Foundation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

namespace {

TEST(NSURLTest, MakesURLsOnlyFromAbsoluteURLText) {
  struct Case {
    std::string text;
    bool valid;
    std::string scheme, host, path;
  };
  const Case cases[] = {
      {"brindlemart://product/42?ref=push", true, "brindlemart", "product", "/42"},
      {"https://brindlemart.com/p/a%20b", true, "https", "brindlemart.com", "/p/a b"},
      {"HTTPS://Brindlemart.com", true, "https", "Brindlemart.com", ""},
      {"com.googleusercontent.apps.1-x:/oauth2redirect/google?code=1", true,
       "com.googleusercontent.apps.1-x", "", "/oauth2redirect/google"},
      {"javascript:alert(1)", true, "javascript", "", "alert(1)"},
      {"file:///tmp/x", true, "file", "", "/tmp/x"},
      {"", false},
      {"product/42", false},
      {"/absolute/path", false},
      {"not a url", false},
      {"https://bad host/", false},
      {std::string("brindlemart://a\0b", 17), false},
  };
  for (const Case& c : cases) {
    auto url = NSURL::URLWithString(c.text);
    ASSERT_EQ(url != nullptr, c.valid) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
  }
}

TEST(NSURLTest, FileURLsComeFromAbsolutePathsAndEscapeWhatTheyMust) {
  auto url = NSURL::fileURLWithPath("/tmp/Brindle Mart.app/main.jsbundle");
  ASSERT_NE(url, nullptr);
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->absoluteString(), "file:///tmp/Brindle%20Mart.app/main.jsbundle");
  EXPECT_EQ(url->path(), "/tmp/Brindle Mart.app/main.jsbundle");
  EXPECT_EQ(url->lastPathComponent(), "main.jsbundle");
  EXPECT_EQ(NSURL::fileURLWithPath("relative/main.jsbundle"), nullptr);
  EXPECT_EQ(NSURL::fileURLWithPath(""), nullptr);
}

class NSBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("nsbundle-" + std::to_string(getpid()) + ".app");
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "sub");
    bundle_ = std::make_shared<NSBundle>(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
  }

  std::filesystem::path folder_;
  std::shared_ptr<NSBundle> bundle_;
};

TEST_F(NSBundleTest, FindsOnlyARegularFileOfThatNameAndExtensionInTheBundleItself) {
  Write("main.jsbundle", "");
  Write("main.js", "");
  Write("sub/other.jsbundle", "");
  std::filesystem::create_directories(folder_ / "folder.jsbundle");
  EXPECT_NE(bundle_->URLForResource("main", "jsbundle"), nullptr);
  EXPECT_EQ(bundle_->URLForResource("other", "jsbundle"), nullptr);
  EXPECT_EQ(bundle_->URLForResource("sub/other", "jsbundle"), nullptr);
  EXPECT_EQ(bundle_->URLForResource("../" + folder_.filename().string() + "/main", "jsbundle"),
            nullptr);
  EXPECT_EQ(bundle_->URLForResource("folder", "jsbundle"), nullptr);
  EXPECT_EQ(bundle_->URLForResource("main", "bundle"), nullptr);
}

TEST_F(NSBundleTest, LooksUpAfreshAndNeverReadsTheFile) {
  EXPECT_EQ(bundle_->URLForResource("main", "jsbundle"), nullptr);
  Write("main.jsbundle", "");
  std::filesystem::permissions(folder_ / "main.jsbundle", std::filesystem::perms::none);
  EXPECT_NE(bundle_->URLForResource("main", "jsbundle"), nullptr);  // unreadable, still found
  std::filesystem::remove(folder_ / "main.jsbundle");
  EXPECT_EQ(bundle_->URLForResource("main", "jsbundle"), nullptr);
}

TEST_F(NSBundleTest, MainBundleIsTheExecutablesFolderUnlessSetOtherwise) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  EXPECT_EQ(NSBundle::mainBundle()->bundlePath(),
            std::filesystem::path(std::string(exe, n)).parent_path().string());
  NSBundle::SetMainBundlePath(folder_);
  EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), folder_.string());
  NSBundle::SetMainBundlePath("");
}

TEST_F(NSBundleTest, InfoDictionaryIsEmptyForAMissingOrMalformedFile) {
  EXPECT_EQ(bundle_->infoDictionary()->count(), 0u);
  Write("Info.plist", "<plist><dict><key>broken");
  EXPECT_EQ(bundle_->infoDictionary()->count(), 0u);
  Write("Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
        "<string>BrindlemartV3</string></dict></plist>");
  EXPECT_EQ(bundle_->infoDictionary()->objectForKey<NSString>("CFBundleExecutable")->UTF8String(),
            "BrindlemartV3");
}

TEST(PropertyListTest, ReadsXMLIntoFoundationObjects) {
  std::string error;
  auto root = std::dynamic_pointer_cast<NSDictionary>(ParsePropertyList(
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>name</key><string>Brindle &amp; Mart</string>"
      "<key>on</key><true/><key>count</key><integer>3</integer><key>ratio</key><real>0.5</real>"
      "<key>list</key><array><string>a</string><string>b</string></array>"
      "</dict></plist>",
      &error));
  ASSERT_NE(root, nullptr) << error;
  EXPECT_EQ(root->objectForKey<NSString>("name")->UTF8String(), "Brindle & Mart");
  EXPECT_TRUE(root->objectForKey<NSNumber>("on")->boolValue());
  EXPECT_EQ(root->objectForKey<NSNumber>("count")->doubleValue(), 3);
  EXPECT_EQ(root->objectForKey<NSNumber>("ratio")->doubleValue(), 0.5);
  EXPECT_EQ(root->objectForKey<NSArray>("list")->count(), 2u);
}

TEST(PropertyListTest, RejectsWhatIsNotAPropertyListWithAReason) {
  std::string nested;
  for (int i = 0; i < 200; ++i) nested += "<array>";
  for (int i = 0; i < 200; ++i) nested += "</array>";
  for (const std::string bytes :
       {std::string(), std::string("not a plist"), std::string("<plist><dict><key>a</key>"),
        std::string("bplist00\xff\xff", 10), "<plist version=\"1.0\">" + nested + "</plist>"}) {
    std::string error;
    EXPECT_EQ(ParsePropertyList(bytes, &error), nullptr) << bytes;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_EQ(ReadPropertyListFile("/nonexistent/Info.plist", &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/Info.plist"), std::string::npos);
}

TEST(PropertyListTest, RefusesStringsHoldingANulWhichWouldEndTheProcessInLibplist) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PROPERTY_LIST_CORPUS)) {
    if (entry.path().filename().string().rfind("regression_", 0) != 0) continue;
    ++cases;
    std::string error;
    EXPECT_EQ(ReadPropertyListFile(entry.path(), &error), nullptr) << entry.path();
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
  }
  EXPECT_GE(cases, 3);
}

}  // namespace
