/*
 * Builds what the runtime tests share. TempBundle writes a throwaway app bundle and points
 * NSBundle's main bundle at it until it is destroyed. TestDelegate counts the bridge's location
 * requests and where they come from. JsLines and ErrorLog collect console lines and error logs
 * from any thread, and each new line posts an empty task to the main loop, so waits built on
 * MainLoop::RunUntil check their condition again at once. JsLines can also hold the writing thread
 * at a chosen line until Release. Outline renders a view tree as compact text.
 */
#include "runtime_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/BundleRun.h"

namespace runtime {
namespace {

constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.brindlemart.shop</string>
  <key>CFBundleExecutable</key><string>Shop</string>
  <key>CFBundleURLTypes</key><array>
    <dict><key>CFBundleURLName</key><string>com.brindlemart.shop</string>
      <key>CFBundleURLSchemes</key><array><string>brindlemart</string></array></dict>
    <dict><key>CFBundleURLName</key><string>google-sign-in</string>
      <key>CFBundleURLSchemes</key><array><string>com.googleusercontent.apps.123-abc</string></array></dict>
  </array>
</dict></plist>
)";

constexpr const char* kEntitlements = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>com.apple.developer.associated-domains</key><array><string>applinks:brindlemart.com</string></array>
</dict></plist>
)";

// What waits in MainLoop::RunUntil checks its condition after each task; this is that task.
void WakeTheMainLoop() {
  // An empty task is enough, because RunUntil checks its condition after every task.
  MainLoop::Get().Post([] {});
}

}  // namespace

TempBundle::TempBundle() {
  std::string pattern = (std::filesystem::temp_directory_path() / "runtime-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the buffer in place, which is why the string's own buffer is
  // passed.
  path_ = mkdtemp(pattern.data());
  Write("Info.plist", kInfoPlist);
  Write("Shop.entitlements", kEntitlements);
  // Set only after both files are written, so the main bundle never points at a half-built
  // directory.
  NSBundle::SetMainBundlePath(path_);
}

TempBundle::~TempBundle() {
  // The main bundle is unset before the directory is removed.
  NSBundle::SetMainBundlePath("");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempBundle::Write(const std::string& name, const std::string& text) const {
  std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << text;
}

std::shared_ptr<NSURL> TestDelegate::sourceURLForBridge(Bridge*) {
  ++requests;
  if (!MainLoop::IsMainThread()) ++requests_off_main_thread;
  // A test's answer takes priority. Without one, the request resolves to main.jsbundle inside the
  // main bundle.
  return answer ? answer() : NSBundle::mainBundle()->URLForResource("main", "jsbundle");
}

JsLines::JsLines() {
  SetConsoleLineSink([this](const std::string& line) { Write(line); });
}

JsLines::~JsLines() {
  // Releases any thread held in Write before the sink is cleared, so no writer is left waiting
  // forever.
  Release();
  SetConsoleLineSink(nullptr);
}

void JsLines::Write(const std::string& line) {
  {
    std::unique_lock lock(mutex_);
    lines_.push_back(line);
    if (MainLoop::IsMainThread()) ++on_main_thread_;
    // The writer blocks here inside the console call until Release. The main loop is woken first
    // so WaitUntilHeld sees held_, and wait unlocks the mutex while it blocks.
    if (!hold_at_.empty() && line == hold_at_) {
      held_ = true;
      WakeTheMainLoop();
      released_.wait(lock, [this] { return release_; });
    }
  }
  // Wakes the main loop after the lock is dropped, so a RunUntil check can take the lock.
  WakeTheMainLoop();
}

std::vector<std::string> JsLines::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Leaves hold_at_, held_ and release_ as they are.
void JsLines::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  on_main_thread_ = 0;
}

std::vector<std::string> JsLines::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const auto& line : Lines()) {
    if (line.starts_with(prefix)) matching.push_back(line);
  }
  return matching;
}

int JsLines::LinesOnTheMainThread() const {
  std::lock_guard lock(mutex_);
  return on_main_thread_;
}

// True once at least count lines equal line. For example, WaitFor("ready", 2) waits for a second
// "ready".
bool JsLines::WaitFor(const std::string& line, int count) {
  return MainLoop::Get().RunUntil(
      [&] {
        std::lock_guard lock(mutex_);
        return std::count(lines_.begin(), lines_.end(), line) >= count;
      },
      kPatience);
}

void JsLines::HoldAt(std::string line) {
  std::lock_guard lock(mutex_);
  hold_at_ = std::move(line);
}

bool JsLines::WaitUntilHeld() {
  return MainLoop::Get().RunUntil(
      [&] {
        std::lock_guard lock(mutex_);
        return held_;
      },
      kPatience);
}

void JsLines::Release() {
  {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  released_.notify_all();
}

ErrorLog::ErrorLog() { google::AddLogSink(this); }
ErrorLog::~ErrorLog() { google::RemoveLogSink(this); }

void ErrorLog::send(google::LogSeverity severity, const char*, const char*, int,
                    const google::LogMessageTime&, const char* message, size_t message_len) {
  // Only ERROR and worse are kept.
  if (severity < google::GLOG_ERROR) return;
  {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(message, message_len);
  }
  WakeTheMainLoop();
}

std::vector<std::string> ErrorLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool ErrorLog::WaitForCount(std::size_t count) {
  return MainLoop::Get().RunUntil([&] { return Lines().size() >= count; }, kPatience);
}

// Writes each label as its quoted text, each ElementView as type{its children}, and any other view
// as ?ClassName. For example, a label "Hi" next to an ElementView of type row with no subviews
// gives "Hi",row{}.
std::string Outline(const UIView& view) {
  std::string outline;
  for (const auto& subview : view.subviews()) {
    if (!outline.empty()) outline += ",";
    if (auto label = std::dynamic_pointer_cast<UILabel>(subview)) {
      outline += "\"" + label->text() + "\"";
      continue;
    }
    objc::Class cls = objc::ClassOfObject(*subview);
    if (cls == nullptr || cls->name != "ElementView") {
      outline += "?" + (cls ? cls->name : std::string("unregistered"));
      continue;
    }
    nlohmann::json description;
    subview->describeInto(description);
    // A description with no type shows as ?.
    outline += description.value("type", std::string("?")) + "{" + Outline(*subview) + "}";
  }
  return outline;
}

}  // namespace runtime
