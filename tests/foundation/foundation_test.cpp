/*
 * Tests the foundation layer's URL, bundle and property-list code against files in temporary
 * folders. The NSURL cases fix which text makes a URL and how scheme, host and path are split. The
 * NSBundle cases check that resource lookup stays inside the bundle folder, that SetMainBundlePath
 * redirects the main bundle, and that Info.plist and the entitlements are read once and each fault
 * is reported once. The property-list cases cover reading XML into Foundation objects, and
 * refusing malformed, deep, oversized or NUL-holding input with a reason that names the file. The
 * binary builders below write bplist00 bytes by hand so that each refused shape is exact.
 */
#include "platform/foundation/Foundation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

namespace {

using ::testing::HasSubstr;

// Unlike the Firebase support helper, this one writes no encoding attribute and no trailing
// newline.
std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
}

TEST(NSURLTest, MakesURLsOnlyFromAbsoluteURLText) {
  struct Case {
    std::string text;
    bool valid;
    std::string scheme, host, path;
  };
  // Each valid case has a scheme, since only absolute text is accepted. absoluteString returns the
  // text unchanged, escapes and capitals included. scheme() is lowered while the host keeps its
  // case, and path() is unescaped, so "/p/a%20b" gives "/p/a b". The last case's 17-byte string
  // holds an embedded NUL.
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
    // Invalid cases set only text and valid, so their other fields are never compared.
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
  // Relative and empty paths give null, not a URL.
  EXPECT_EQ(NSURL::fileURLWithPath("relative/main.jsbundle"), nullptr);
  EXPECT_EQ(NSURL::fileURLWithPath(""), nullptr);
}

class NSBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("nsbundle-" + std::to_string(getpid()) + ".app");
    // The folder name holds the process id, so a leftover from an earlier run with the same id is
    // cleared first. The .app suffix matters later, where entitlements are named after the
    // folder's stem.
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
  // Lookup does not go into sub or accept a slash in the name. It does not climb out with .. even
  // when that leads back into the same folder, and it ignores a folder that has the right name.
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
  // With perms::none the file cannot be read yet is still returned, so lookup checks only
  // existence and type. Deleting the file then gives null, so nothing is cached.
  EXPECT_NE(bundle_->URLForResource("main", "jsbundle"), nullptr);  // unreadable, still found
  std::filesystem::remove(folder_ / "main.jsbundle");
  EXPECT_EQ(bundle_->URLForResource("main", "jsbundle"), nullptr);
}

TEST_F(NSBundleTest, MainBundleIsTheExecutablesFolderUnlessSetOtherwise) {
  char exe[4096];
  // readlink does not NUL-terminate, so the string is built from the returned length n.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  EXPECT_EQ(NSBundle::mainBundle()->bundlePath(),
            std::filesystem::path(std::string(exe, n)).parent_path().string());
  NSBundle::SetMainBundlePath(folder_);
  EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), folder_.string());
  // Restores the executable's folder as the main bundle for later tests.
  NSBundle::SetMainBundlePath("");
}

TEST_F(NSBundleTest, InfoDictionaryIsEmptyForAMissingOrMalformedFile) {
  EXPECT_EQ(bundle_->infoDictionary()->count(), 0u);
  Write("Info.plist", "<plist><dict><key>broken");
  // A new NSBundle is made after each write, since the main bundle test below shows a bundle reads
  // Info.plist only once.
  EXPECT_EQ(std::make_shared<NSBundle>(folder_)->infoDictionary()->count(), 0u);
  Write("Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
        "<string>BrindlemartV3</string></dict></plist>");
  EXPECT_EQ(std::make_shared<NSBundle>(folder_)
                ->infoDictionary()
                ->objectForKey<NSString>("CFBundleExecutable")
                ->UTF8String(),
            "BrindlemartV3");
}

// Every framework asks the main bundle for Info.plist and the entitlements; a broken file must
// be said once, not once per asker.
TEST_F(NSBundleTest, ReadsInfoPlistAndTheEntitlementsOnceAndReportsEachFaultOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> info, entitlements;
    std::vector<std::string> lines;  // what stderr holds, one part of each line
    std::set<std::string> domains;
  };
  const std::string info = Plist("<dict><key>CFBundleExecutable</key><string>Shop</string></dict>");
  const std::string claims = Plist(
      "<dict><key>com.apple.developer.associated-domains</key><array>"
      "<string>applinks:Brindlemart.com</string><string>webcredentials:x.com</string>"
      "</array></dict>");
  // Domains are lowered and only applinks: entries count, so webcredentials:x.com is dropped and
  // the expected set holds a single lower-case host.
  const Case cases[] = {
      {"both fine", info, claims, {}, {"brindlemart.com"}},
      {"Info.plist malformed",
       "<plist><dict><key>",
       claims,
       {"Info.plist: malformed"},
       {"brindlemart.com"}},
      {"entitlements missing", info, std::nullopt, {"Shop.entitlements: No such file"}, {}},
      {"entitlements malformed", info, "<plist><array>", {"Shop.entitlements: malformed"}, {}},
      {"entitlements an array", info, Plist("<array/>"), {"not a dictionary"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "Info.plist");
    std::filesystem::remove(folder_ / "Shop.entitlements");
    if (c.info) Write("Info.plist", *c.info);
    if (c.entitlements) Write("Shop.entitlements", *c.entitlements);
    // A bundle whose Info.plist cannot be read names its entitlements after its folder.
    if (c.info != info) {
      // Only the malformed-Info.plist case reaches this, and it supplies entitlements, so the
      // rename has a file to move. For a folder "nsbundle-123.app" the target is
      // "nsbundle-123.entitlements".
      std::filesystem::rename(folder_ / "Shop.entitlements",
                              folder_ / (folder_.stem().string() + ".entitlements"));
    }
    NSBundle::SetMainBundlePath(folder_);
    ::testing::internal::CaptureStderr();
    // Three rounds of asking must still give one stderr line per fault, which is why the lines are
    // counted exactly below.
    for (int i = 0; i < 3; ++i) {
      NSBundle::mainBundle()->infoDictionary();
      EXPECT_EQ(NSBundle::AppLinkDomains(*NSBundle::mainBundle()->entitlements()), c.domains);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    NSBundle::SetMainBundlePath("");
    std::vector<std::string> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
      // Lines with this prefix are not counted as fault reports.
      if (!line.starts_with("WARNING: Logging before")) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), c.lines.size()) << err;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(c.lines[i]));
  }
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
  // The integer is read with doubleValue, so 3 compares equal to 3.0.
  EXPECT_EQ(root->objectForKey<NSNumber>("count")->doubleValue(), 3);
  EXPECT_EQ(root->objectForKey<NSNumber>("ratio")->doubleValue(), 0.5);
  EXPECT_EQ(root->objectForKey<NSArray>("list")->count(), 2u);
}

TEST(PropertyListTest, RejectsWhatIsNotAPropertyListWithAReason) {
  std::string nested;
  // 200 levels is well past the 64-level limit the hostile test pins down.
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
  // The reason includes the path, so a caller can tell which file failed.
  EXPECT_NE(error.find("/nonexistent/Info.plist"), std::string::npos);
}

TEST(PropertyListTest, RefusesStringsHoldingANulWhichWouldEndTheProcessInLibplist) {
  int cases = 0;
  // Only files named regression_* in the PROPERTY_LIST_CORPUS folder count, and at least three
  // must be found, so an empty folder cannot pass.
  for (const auto& entry : std::filesystem::directory_iterator(PROPERTY_LIST_CORPUS)) {
    if (entry.path().filename().string().rfind("regression_", 0) != 0) continue;
    ++cases;
    std::string error;
    EXPECT_EQ(ReadPropertyListFile(entry.path(), &error), nullptr) << entry.path();
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
  }
  EXPECT_GE(cases, 3);
}

// A binary property list ("bplist00") of `objects`, each given encoded, the first one the top;
// references are `reference_size` bytes, offsets four.
std::string BinaryPlist(const std::vector<std::string>& objects, int reference_size) {
  // Writes the low size bytes of value, most significant first; 0x0102 with size 4 gives 00 00 01
  // 02.
  auto big_endian = [](uint64_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
  };
  std::string bytes = "bplist00", offsets;
  for (const auto& object : objects) {
    // Each offset is where its object starts in the whole output, header included, so the first
    // offset is 8.
    offsets += big_endian(bytes.size(), 4);
    bytes += object;
  }
  uint64_t table = bytes.size();
  bytes += offsets;
  // The trailer holds six unused bytes, the offset size 4 and the reference size, then three
  // eight-byte numbers: the object count, the top object's index 0 and where the offset table
  // starts.
  bytes += std::string(6, '\0') + char{4} + static_cast<char>(reference_size);
  return bytes + big_endian(objects.size(), 8) + big_endian(0, 8) + big_endian(table, 8);
}

// An array of references to the objects at `indexes`.
std::string BinaryArray(const std::vector<uint64_t>& indexes, int reference_size) {
  // The count is ORed into the marker byte, so this builder holds only up to 15 indexes; every
  // caller passes at most two.
  std::string bytes(1, static_cast<char>(0xa0 | indexes.size()));
  for (uint64_t index : indexes) {
    for (int i = reference_size - 1; i >= 0; --i) bytes += static_cast<char>(index >> (8 * i));
  }
  return bytes;
}

// `levels` arrays, each holding the next twice, around `leaf`: tiny, yet 2^levels leaves once
// each reference is followed.
std::string SharedReferenceBomb(int levels, const std::string& leaf) {
  std::vector<std::string> objects;
  // Object i refers twice to object i+1 and the leaf comes last, so 40 levels means 2^40 leaf
  // visits from only 41 objects.
  for (int i = 0; i < levels; ++i) objects.push_back(BinaryArray({i + 1u, i + 1u}, 1));
  objects.push_back(leaf);
  return BinaryPlist(objects, 1);
}

// Arrays nested `levels` deep, the innermost empty.
std::string DeepBinary(int levels) {
  std::vector<std::string> objects;
  // Four-byte references let an index reach 50,000. Object i points at i+1 and the last array is
  // empty, giving levels nested arrays.
  for (int i = 0; i + 1 < levels; ++i) objects.push_back(BinaryArray({i + 1u}, 4));
  objects.push_back(BinaryArray({}, 4));
  return BinaryPlist(objects, 4);
}

// Opens and then closes levels arrays; DeepXML(64) is the deepest the hostile test expects to be
// read.
std::string DeepXML(int levels) {
  std::string xml = "<plist version=\"1.0\">";
  for (int i = 0; i < levels; ++i) xml += "<array>";
  for (int i = 0; i < levels; ++i) xml += "</array>";
  return xml + "</plist>";
}

class HostilePropertyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("plist-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

// Each of these once ended the process, hung it, or made it take gigabytes; all are refused
// before libplist sees them. Each shape just inside its limit is still read.
TEST_F(HostilePropertyListTest, RefusesEachShapeWithItsReasonAndReadsOneJustInsideTheLimit) {
  using Arrange = std::function<void(const std::string& path)>;
  auto bytes = [](std::string text) -> Arrange {
    // The text is captured by value so each Arrange keeps its own copy, and binary mode writes NUL
    // and high bytes unchanged.
    return [text](const std::string& path) { std::ofstream(path, std::ios::binary) << text; };
  };
  // A four-byte prefix and then 1024 bytes of text. Shared across 15 levels it is reached 2^15
  // times, which is 32 MB of text, while the object count stays inside its limit.
  const std::string ascii_kilobyte = std::string("\x5f\x11\x04\x00", 4) + std::string(1024, 'x');
  struct Case {
    const char* shape;
    Arrange arrange;
    const char* reason;  // empty: read
  };
  // Each limit is tested from both sides. 65 levels are refused and 64 are read. Forty shared
  // levels exceed 100000 objects, while 15 levels visit 32768 leaves and 32767 arrays, 65535 in
  // all, and are read.
  const Case cases[] = {
      {"XML 50,000 deep", bytes(DeepXML(50000)), "nested deeper than 64 levels"},
      {"XML 65 deep", bytes(DeepXML(65)), "nested deeper than 64 levels"},
      {"XML 64 deep", bytes(DeepXML(64)), ""},
      {"XML closing more than it opened",
       bytes("<plist></array></array>" + DeepXML(64) + "</plist>"), "malformed"},
      // libplist skips a document type's internal subset, closing tags and all.
      {"XML hiding closing tags in document types",
       [](const std::string& path) {
         std::ofstream out(path);
         out << "<plist>";
         // Each round opens an array and hides a closing tag inside a document type, so counting
         // that skips the subset sees 100 opens matched by the 100 real closings.
         for (int i = 0; i < 100; ++i) out << "<array><!DOCTYPE x [ </array> ]>";
         for (int i = 0; i < 100; ++i) out << "</array>";
         out << "</plist>";
       },
       "malformed"},
      {"binary 50,000 deep", bytes(DeepBinary(50000)), "nested deeper than 64 levels"},
      {"binary 65 deep", bytes(DeepBinary(65)), "nested deeper than 64 levels"},
      {"binary 64 deep", bytes(DeepBinary(64)), ""},
      {"binary referring to itself", bytes(BinaryPlist({BinaryArray({0}, 1)}, 1)),
       "nested deeper than 64 levels"},
      {"shared references, 40 levels", bytes(SharedReferenceBomb(40, "\x09")),
       "more than 100000 objects"},
      {"shared references, 15 levels", bytes(SharedReferenceBomb(15, "\x09")), ""},
      {"a shared kilobyte of text, 15 levels", bytes(SharedReferenceBomb(15, ascii_kilobyte)),
       "more than 16 MB of text"},
      {"a binary count past the end",
       bytes(BinaryPlist({"\xaf\x13\x7f\xff\xff\xff\xff\xff\xff\xff"}, 1)), "malformed"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link to /dev/zero",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "not a regular file"},
      {"over 16 MB",
       [](const std::string& path) {
         std::ofstream(path) << DeepXML(1);
         // (16 << 20) + 1 is one byte over 16 MiB; resize_file pads the short XML with zero bytes
         // up to that size.
         std::filesystem::resize_file(path, (16 << 20) + 1);
       },
       "larger than 16 MB"},
      {"a NUL in XML text", bytes(std::string("<plist><string>a\0b</string></plist>", 36)), "NUL"},
      {"a NUL in a binary UTF-16 key",
       bytes(BinaryPlist({"\xd1\x01\x02", std::string("\x61\x00\x00", 3), "\x09"}, 1)), "NUL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // Each case gets its own file, so a FIFO or link left by one case never collides with the
    // next.
    std::string path = folder_ / ("Info" + std::to_string(n++) + ".plist");
    c.arrange(path);
    std::string error;
    auto object = ReadPropertyListFile(path, &error);
    // An empty reason marks a case that must be read.
    if (*c.reason == '\0') {
      EXPECT_NE(object, nullptr) << error;
    } else {
      EXPECT_EQ(object, nullptr);
      // Every refusal must name the file, as its path followed by a colon.
      EXPECT_THAT(error, HasSubstr(path + ": ")) << "names the file";
      EXPECT_THAT(error, HasSubstr(c.reason));
    }
  }
}

}  // namespace
