// Links come from outside (other apps, web pages, notifications) and the linking handler passes
// their text into the bundle's JavaScript. Whatever text it takes must reach the bundle's URL
// listener as that same text, once, in order, and as data: nothing in it may run as code.
//
// One bridge and one JavaScript thread serve every input, since starting JavaScriptCore per
// input would leave only a handful of runs per second.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/BridgeImpl.h"
#include "platform/runtime/BundleRun.h"
#include "platform/runtime/LinkingHandler.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Generous: a delivery takes well under a millisecond, but a loaded machine (several
// sanitized fuzzers side by side) must not read as a lost link.
constexpr std::chrono::seconds kDeliveryTimeout{20};

constexpr std::string_view kEchoIntact = "js: echo intact ";

constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>BrindlemartV3</string>
  <key>CFBundleIdentifier</key>
  <string>com.brindlemart.shop</string>
  <key>CFBundleURLTypes</key>
  <array>
    <dict>
      <key>CFBundleURLName</key>
      <string>com.brindlemart.shop</string>
      <key>CFBundleURLSchemes</key>
      <array><string>brindlemart</string></array>
    </dict>
    <dict>
      <key>CFBundleURLName</key>
      <string>google-sign-in</string>
      <key>CFBundleURLSchemes</key>
      <array><string>com.googleusercontent.apps.fuzz</string></array>
    </dict>
  </array>
</dict>
</plist>
)";

constexpr const char* kEntitlements = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>com.apple.developer.associated-domains</key>
  <array><string>applinks:brindlemart.com</string></array>
</dict>
</plist>
)";

// Any code that a link smuggled in is most likely to flip the canary by calling pwn(), which
// the dictionary offers; a listener that saw anything but a string says so too.
constexpr const char* kBundle = R"(
globalThis.__pwned = false;
globalThis.pwn = function () { globalThis.__pwned = true; };
app.registerComponent('Fuzz', function () { return 'fuzz'; });
app.addURLListener(function (event) {
  var intact = globalThis.__pwned === false && typeof event.url === 'string';
  console.log('echo', intact ? 'intact' : 'PWNED', event.url);
});
)";

class BundleInFolder : public runtime::BridgeDelegate {
 public:
  explicit BundleInFolder(std::shared_ptr<NSURL> url) : url_(std::move(url)) {}
  std::shared_ptr<NSURL> sourceURLForBridge(runtime::Bridge*) override { return url_; }

 private:
  std::shared_ptr<NSURL> url_;
};

struct Harness {
  std::shared_ptr<UIApplication> application;
  std::shared_ptr<BundleInFolder> delegate;
  std::shared_ptr<runtime::Bridge> bridge;

  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by mutex; written on the JavaScript thread

  std::size_t LineCount() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
  std::vector<std::string> TakeLines() {
    std::lock_guard lock(mutex);
    std::vector<std::string> taken;
    taken.swap(lines);
    return taken;
  }
};

// Never destroyed: its JavaScript thread must outlive every input and is left to the exit.
Harness* harness = nullptr;

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  FUZZ_CHECK(file.good());
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none
// (Unicode's table of well-formed byte sequences).
std::size_t WellFormedLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto in = [&](std::size_t i, unsigned low, unsigned high) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  unsigned lead = byte(0);
  if (lead <= 0x7F) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) {
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// JavaScript strings hold UTF-16, so text that is not UTF-8 cannot reach the bundle as it is:
// the runtime makes each byte that starts no well-formed sequence one U+FFFD. Valid UTF-8
// comes back byte for byte.
std::string AsTheBundleSeesIt(std::string_view text) {
  std::string seen;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = WellFormedLength(text.substr(i));
    if (length == 0) {
      seen += "\xEF\xBF\xBD";
      ++i;
    } else {
      seen.append(text, i, length);
      i += length;
    }
  }
  return seen;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Hands `text` to the linking handler as an opened URL; answers what the bundle should hear,
// nothing when the handler did not take it.
void OpenURL(const std::string& text, bool own_link, std::vector<std::string>* expected) {
  auto url = NSURL::URLWithString(text);
  if (url == nullptr) return;
  bool taken = runtime::LinkingHandler::application(harness->application, url, nullptr);
  // Built on the app's own scheme or claimed domain, a URL that parses is the app's to take.
  if (own_link) FUZZ_CHECK(taken);
  if (taken) expected->push_back(AsTheBundleSeesIt(text));
}

void ContinueActivity(const std::string& text, std::vector<std::string>* expected) {
  auto url = NSURL::URLWithString(text);
  if (url == nullptr) return;
  auto activity = NSUserActivity::initWithActivityType(NSUserActivityTypeBrowsingWeb);
  activity->setWebpageURL(url);
  bool restored = false;
  FUZZ_CHECK(runtime::LinkingHandler::application(
      harness->application, activity, [&](const std::shared_ptr<NSArray>&) { restored = true; }));
  FUZZ_CHECK(!restored);
  expected->push_back(AsTheBundleSeesIt(text));
}

// Waits until the bundle has echoed `count` links and nothing more is under way, so that a
// link delivered twice or late shows up here and not in the next input.
void AwaitEchoes(std::size_t count) {
  bool arrived =
      MainLoop::Get().RunUntil([&] { return harness->LineCount() >= count; }, kDeliveryTimeout);
  FUZZ_CHECK(arrived);
  runtime::Bridge::Impl& impl = harness->bridge->impl();
  FUZZ_CHECK(impl.run != nullptr && impl.run->WaitUntilIdle(kDeliveryTimeout));
  FUZZ_CHECK(MainLoop::Get().RunUntil([] { return MainLoop::Get().IsIdle(); }, kDeliveryTimeout));
  FUZZ_CHECK(impl.pending.empty());
  FUZZ_CHECK(impl.in_flight.empty());
}

void CheckEchoes(const std::vector<std::string>& expected) {
  std::vector<std::string> lines = harness->TakeLines();
  FUZZ_CHECK(lines.size() == expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(StartsWith(lines[i], kEchoIntact));
    FUZZ_CHECK(lines[i].substr(kEchoIntact.size()) == expected[i]);
  }
}

}  // namespace

// JavaScriptCore keeps what it allocates (atom strings, the strings of each delivered link
// until a collection) reachable only from its garbage-collected heap, which LeakSanitizer does
// not scan, so all of it would read as leaked. Leaks of the bridge, the handler and the
// harness, allocated outside JavaScriptCore, are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder_template[] = "/tmp/url_delivery_fuzzer.XXXXXX";
  FUZZ_CHECK(mkdtemp(folder_template) != nullptr);
  const std::filesystem::path folder = folder_template;
  WriteFile(folder / "Info.plist", kInfoPlist);
  WriteFile(folder / "BrindlemartV3.entitlements", kEntitlements);
  WriteFile(folder / "main.jsbundle", kBundle);
  NSBundle::SetMainBundlePath(folder.string());

  harness = new Harness;
  runtime::SetConsoleLineSink([](const std::string& line) {
    std::lock_guard lock(harness->mutex);
    harness->lines.push_back(line);
  });
  harness->application = UIApplication::MakeShared();
  harness->delegate =
      std::make_shared<BundleInFolder>(NSURL::fileURLWithPath((folder / "main.jsbundle").string()));
  harness->bridge = runtime::Bridge::initWithDelegate(harness->delegate, nullptr);

  // The first link makes the handler read the bundle's files and waits for the bundle's top
  // level, after which nothing reads the folder again.
  std::vector<std::string> expected;
  OpenURL("brindlemart://ready", true, &expected);
  AwaitEchoes(expected.size());
  CheckEchoes(expected);
  std::filesystem::remove_all(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> expected;
  OpenURL("brindlemart://" + bytes, true, &expected);
  OpenURL("https://brindlemart.com/" + bytes, true, &expected);
  // Whatever else the input spells may be a link of the app's own too, or another app's.
  OpenURL(bytes, false, &expected);
  ContinueActivity("https://brindlemart.com/" + bytes, &expected);
  if (!expected.empty()) AwaitEchoes(expected.size());
  CheckEchoes(expected);
  return 0;
}
