// One run of the bundle: a JavaScript thread of its own with a fresh context, the global `app`
// object the bundle talks to, the components it registers and its URL listeners. A reload ends
// the run and starts another; nothing of one run's JavaScript survives into the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/JavaScriptThread.h"
#include "platform/runtime/JavaScriptValues.h"

namespace runtime {

// What a component rendered: a text, or an element of some type with children.
struct RenderNode {
  bool is_text = false;
  std::string text;  // for a text
  std::string type;  // for an element
  std::vector<RenderNode> children;
};

// A link on its way to the bundle. Numbered by the bridge in the order it arrived.
struct IncomingURL {
  std::uint64_t sequence = 0;
  std::string url;
  // The link the app was launched with, arriving again through its callback before the bundle
  // first ran: the run drops it when the bundle has already read it through app.initialURL().
  bool launch_echo = false;
};

// Where the bundle's console lines ("js: ...") go: standard output while none is set. For
// harnesses that must see what the bundle said without reading the process's own output.
// Called on the JavaScript thread; setting it from another thread while a bundle runs is safe.
using ConsoleLineSink = std::function<void(const std::string& line)>;
void SetConsoleLineSink(ConsoleLineSink sink);

class BundleRun {
 public:
  // Called on the JavaScript thread; each must only post onward, never block.
  struct Callbacks {
    std::function<void()> evaluated;         // the bundle's top level has run (or failed)
    std::function<void()> reload_requested;  // app.reload(): once per run, however often asked
    std::function<void()> url_delivered;     // listeners have seen a link
  };

  // Reads the file at `bundle_path` (a regular file of 256 MB at most) and runs it on a new
  // JavaScript thread; returns at once.
  // `initial_url` is what app.initialURL() answers.
  static std::shared_ptr<BundleRun> Start(std::string bundle_path,
                                          std::optional<std::string> initial_url,
                                          Callbacks callbacks);
  ~BundleRun();

  // Queues a link for the bundle's URL listeners, in order. A link that finds no listener waits
  // for the first one the bundle adds. Any thread.
  void Deliver(IncomingURL url);

  // Renders the component `module_name` with `properties` and hands the result (nothing when
  // the component is missing or fails) to `done`, on the JavaScript thread. Any thread.
  void Render(std::string module_name, nlohmann::json properties,
              std::function<void(std::optional<RenderNode>)> done);

  // The highest sequence number that listeners have seen (or that was dropped as a launch
  // echo). Exact once Stop has returned.
  std::uint64_t last_delivered_sequence() const { return last_delivered_sequence_; }

  // What the bundle has done so far, for saying why a link has not reached it. Any thread.
  bool load_failed() const { return load_failed_; }
  bool has_url_listener() const { return has_url_listener_; }

  // Ends the run, interrupting a script that never finishes; queued work is dropped. Returns
  // once the JavaScript thread has ended. Not on the JavaScript thread.
  void Stop();

  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

  // Made only by Start.
  BundleRun(std::optional<std::string> initial_url, Callbacks callbacks);

 private:
  void Load(JSGlobalContextRef ctx, const std::string& bundle_path);
  void InstallApp(JSGlobalContextRef ctx);
  void DeliverNow(JSGlobalContextRef ctx, const IncomingURL& url);
  void RenderNow(JSGlobalContextRef ctx, const std::string& module_name,
                 const nlohmann::json& properties,
                 const std::function<void(std::optional<RenderNode>)>& done);

  const std::optional<std::string> initial_url_;
  const Callbacks callbacks_;
  std::unique_ptr<JavaScriptThread> thread_;
  std::atomic<std::uint64_t> last_delivered_sequence_{0};
  // Written on the JavaScript thread only.
  std::atomic<bool> load_failed_{false};  // its error line is out already
  std::atomic<bool> has_url_listener_{false};

  // JavaScript thread only.
  JSObjectRef app_ = nullptr;  // reachable from the global object, so never collected
  std::map<std::string, ProtectedValue> components_;  // render functions by name
  std::vector<ProtectedValue> listeners_;             // in the order they were added
  bool reload_requested_ = false;
  bool initial_url_read_ = false;
  std::vector<IncomingURL> waiting_for_listener_;
  std::vector<std::string> reported_missing_components_;
};

}  // namespace runtime
