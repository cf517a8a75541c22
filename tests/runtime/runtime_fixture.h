// What the runtime's tests lay out and observe: a bundle folder of their own, a bridge delegate
// that counts its questions, the bundle's console lines and the runtime's error lines.
#pragma once

#include <glog/logging.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Bridge.h"
#include "platform/uikit/UIView.h"

namespace runtime {

// Only bounds waits on conditions that a working runtime meets at once, so that a fault fails
// the test instead of hanging it.
inline constexpr std::chrono::seconds kPatience{30};

// A fresh folder made the main bundle, holding an Info.plist (identifier com.brindlemart.shop,
// own scheme brindlemart, a sign-in URL type) and entitlements claiming brindlemart.com.
class TempBundle {
 public:
  static constexpr const char* kSignInScheme = "com.googleusercontent.apps.123-abc";

  TempBundle();
  ~TempBundle();
  TempBundle(const TempBundle&) = delete;
  TempBundle& operator=(const TempBundle&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// Answers where the bundle is (by default, as the app does: main.jsbundle of the main bundle)
// and counts the questions, and those asked off the main thread.
class TestDelegate : public NSObject, public BridgeDelegate {
 public:
  std::shared_ptr<NSURL> sourceURLForBridge(Bridge* bridge) override;

  std::function<std::shared_ptr<NSURL>()> answer;
  int requests = 0;
  int requests_off_main_thread = 0;
};

// The bundle's console lines, as the runtime hands them out. Waiting runs the main loop, which
// each line wakes.
class JsLines {
 public:
  JsLines();
  ~JsLines();

  std::vector<std::string> Lines() const;
  void Clear();
  // The lines that start with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  int LinesOnTheMainThread() const;

  // Runs the main loop until `line` has come `count` times; false when it did not.
  bool WaitFor(const std::string& line, int count = 1);

  // Keeps the JavaScript thread inside the console call that writes `line` until Release, so
  // that a test can act at that very point of the bundle.
  void HoldAt(std::string line);
  bool WaitUntilHeld();
  void Release();

 private:
  void Write(const std::string& line);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::string> lines_;
  int on_main_thread_ = 0;
  std::string hold_at_;
  bool held_ = false;
  bool release_ = false;
};

// The error lines logged while it exists, from any thread.
class ErrorLog : public google::LogSink {
 public:
  ErrorLog();
  ~ErrorLog() override;

  void send(google::LogSeverity severity, const char* full_filename, const char* base_filename,
            int line, const google::LogMessageTime& time, const char* message,
            size_t message_len) override;

  std::vector<std::string> Lines() const;
  bool WaitForCount(std::size_t count);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The views under `view` in one line: a label as its text in quotes, an element as its type
// with its children in braces, anything else as ?Class.
std::string Outline(const UIView& view);

}  // namespace runtime
