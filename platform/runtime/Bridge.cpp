/*
 * Keeps a process-wide list of live bridges and of their bundle runs, and implements each bridge's
 * life on the main thread: creating it, reloading it, and starting and ending runs. Each run gets
 * a new generation number, and every callback a run posts back to the main loop checks that
 * number, so results from an ended run are dropped. Incoming links wait in `pending` until the
 * run's bundle has finished its top level, then sit in `in_flight` until the run reports them
 * delivered. When a run ends, its unseen links go back to `pending` for the next run. The
 * console's reload command, idle probe and pending-links probe are registered here, at load.
 */
#include "Bridge.h"

#include <glog/logging.h>

#include <algorithm>
#include <mutex>

#include "platform/console/Console.h"
#include "platform/foundation/MainLoop.h"
#include "platform/runtime/BridgeImpl.h"
#include "platform/runtime/RootView.h"
#include "platform/uikit/UIApplication.h"

namespace runtime {
namespace {

// Bridges and runs are looked at from the console thread too (by `wait`), so the list is
// locked; everything else about a bridge stays on the main thread.
std::mutex registry_mutex;
// Allocated and never deleted, so it stays usable during exit. It holds weak references and keeps
// no bridge alive; expired entries are pruned each time a bridge is created.
std::vector<std::weak_ptr<Bridge>>& Registry() {
  static auto* bridges = new std::vector<std::weak_ptr<Bridge>>;
  return *bridges;
}
// The runs, kept weakly for the idle probe and pruned of expired entries on each StartRun.
std::vector<std::weak_ptr<BundleRun>>& Runs() {
  static auto* runs = new std::vector<std::weak_ptr<BundleRun>>;
  return *runs;
}

// A direct launch URL wins. Otherwise only a web-browsing user activity with a webpage URL gives
// the initial link. Null options, or anything else, give none.
std::optional<std::string> InitialURL(const std::shared_ptr<NSDictionary>& options) {
  if (options == nullptr) return std::nullopt;
  if (auto url = options->objectForKey<NSURL>(UIApplicationLaunchOptionsURLKey))
    return url->absoluteString();
  auto activity_options =
      options->objectForKey<NSDictionary>(UIApplicationLaunchOptionsUserActivityDictionaryKey);
  if (activity_options == nullptr) return std::nullopt;
  auto activity =
      activity_options->objectForKey<NSUserActivity>(UIApplicationLaunchOptionsUserActivityKey);
  if (activity && activity->activityType() == NSUserActivityTypeBrowsingWeb &&
      activity->webpageURL()) {
    return activity->webpageURL()->absoluteString();
  }
  return std::nullopt;
}

// Numbers that are not booleans become doubles, so 3 reaches the bundle as 3.0. Arrays and
// dictionaries convert recursively, and any other object becomes JSON null.
nlohmann::json ToJSON(const std::shared_ptr<NSObject>& object) {
  if (auto string = std::dynamic_pointer_cast<NSString>(object)) return string->UTF8String();
  if (auto number = std::dynamic_pointer_cast<NSNumber>(object)) {
    if (number->kind() == NSNumber::Kind::kBool) return number->boolValue();
    return number->doubleValue();
  }
  if (auto url = std::dynamic_pointer_cast<NSURL>(object)) return url->absoluteString();
  if (auto array = std::dynamic_pointer_cast<NSArray>(object)) {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& item : array->objects()) json.push_back(ToJSON(item));
    return json;
  }
  if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object)) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : dictionary->entries()) json[key] = ToJSON(value);
    return json;
  }
  return nullptr;
}

const console::CommandRegistration kReload{
    {"reload", "reload", "the runtime runs the bundle afresh (as app.reload() does)",
     [](const std::vector<std::string>& args) {
       if (!args.empty()) throw console::UsageError("reload takes no arguments");
       int reloaded = 0;
       // Bridges are main-thread only, so the reload runs there while the console thread waits. A
       // false return means the main loop is no longer running.
       if (!MainLoop::Get().PostAndWait([&] {
             for (const auto& bridge : LiveBridges()) {
               bridge->reload();
               ++reloaded;
             }
           })) {
         console::PrintError("error: the application is no longer running");
         return;
       }
       console::PrintLine(reloaded ? "reload -> reloading" : "reload -> no runtime to reload");
     }}};

// The live runs are copied under the lock and waited on outside it. All runs share one deadline:
// with 500 ms and a first run idle after 300 ms, the second gets about 200 ms, clamped at zero.
const bool kIdleProbeRegistered = [] {
  console::RegisterIdleProbe(
      {"the JavaScript thread", [](std::chrono::milliseconds timeout) {
         std::vector<std::shared_ptr<BundleRun>> runs;
         {
           std::lock_guard lock(registry_mutex);
           for (const auto& run : Runs()) {
             if (auto live = run.lock()) runs.push_back(std::move(live));
           }
         }
         auto deadline = std::chrono::steady_clock::now() + timeout;
         for (const auto& run : runs) {
           auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now());
           if (!run->WaitUntilIdle(std::max(left, std::chrono::milliseconds(0)))) return false;
         }
         return true;
       }});
  return true;
}();

// Why the links that `impl` holds for its bundle have not reached it.
std::string WhyUndelivered(const Bridge::Impl& impl) {
  if (impl.run == nullptr) return "there is no bundle to run";
  if (!impl.evaluated) return "the bundle has not finished loading";
  if (impl.run->has_url_listener()) return "the bundle is busy";
  if (impl.run->load_failed()) return "the bundle failed to load";
  return "the bundle added no URL listener";
}

// The links the app accepted for the bundle and the bundle has not seen, for `quit`: those
// waiting for the run to finish its top level, and those handed to the run that its listeners
// have not finished with (or that it has not dropped as the launch link's echo).
const bool kPendingLinksProbeRegistered = [] {
  console::RegisterPendingWorkProbe([] {
    std::size_t count = 0;
    std::string why;
    for (const auto& bridge : LiveBridges()) {
      const Bridge::Impl& impl = bridge->impl();
      // With no run, nothing counts as seen, so every in-flight link is counted. With in-flight
      // sequences 3, 4, 5 and seen 4, one is counted.
      std::uint64_t seen = impl.run ? impl.run->last_delivered_sequence() : 0;
      std::size_t undelivered =
          impl.pending.size() +
          std::count_if(impl.in_flight.begin(), impl.in_flight.end(),
                        [seen](const auto& url) { return url.sequence > seen; });
      if (undelivered == 0) continue;
      count += undelivered;
      // Only the first bridge with undelivered links gives the reason.
      if (why.empty()) why = WhyUndelivered(impl);
    }
    console::PendingWork work{count, ""};
    if (count > 0) {
      work.report = std::to_string(count) + (count == 1 ? " accepted link" : " accepted links") +
                    " not delivered: " + why;
    }
    return work;
  });
  return true;
}();

}  // namespace

// A snapshot of strong references, so callers can iterate it without holding the lock.
std::vector<std::shared_ptr<Bridge>> LiveBridges() {
  std::lock_guard lock(registry_mutex);
  std::vector<std::shared_ptr<Bridge>> live;
  for (const auto& bridge : Registry()) {
    if (auto strong = bridge.lock()) live.push_back(std::move(strong));
  }
  return live;
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Ending the run stops its JavaScript thread along with the bridge.
Bridge::~Bridge() { impl_->EndRun(); }

std::shared_ptr<Bridge> Bridge::initWithDelegate(std::weak_ptr<BridgeDelegate> delegate,
                                                 std::shared_ptr<NSDictionary> launchOptions) {
  auto impl = std::make_unique<Impl>();
  impl->delegate = std::move(delegate);
  impl->initial_url = InitialURL(launchOptions);
  impl->launch_options = std::move(launchOptions);
  auto bridge = std::make_shared<Bridge>(std::move(impl));
  // Set before registering and reloading, because the callbacks that StartRun builds reach the
  // bridge through this weak reference.
  bridge->impl_->self = bridge;
  {
    std::lock_guard lock(registry_mutex);
    std::erase_if(Registry(), [](const auto& bridge) { return bridge.expired(); });
    Registry().push_back(bridge);
  }
  bridge->reload();
  return bridge;
}

std::shared_ptr<BridgeDelegate> Bridge::delegate() const { return impl_->delegate.lock(); }
std::shared_ptr<NSDictionary> Bridge::launchOptions() const { return impl_->launch_options; }
std::shared_ptr<NSURL> Bridge::bundleURL() const { return impl_->bundle_url; }

void Bridge::reload() {
  auto delegate = impl_->delegate.lock();
  // With the delegate gone, the location is null and StartRun only logs. `this` is passed although
  // the delegate must not depend on it.
  impl_->bundle_url = delegate ? delegate->sourceURLForBridge(this) : nullptr;
  // Ending first returns the old run's unseen links to `pending` before the new run takes a new
  // generation.
  impl_->EndRun();
  impl_->StartRun();
}

void Bridge::Impl::StartRun() {
  // Incremented even when there is no bundle, so callbacks still queued from the ended run are
  // ignored.
  ++generation;
  evaluated = false;
  if (bundle_url == nullptr || !bundle_url->isFileURL()) {
    LOG(ERROR) << "runtime: no bundle to run: the bridge's delegate gave "
               << (bundle_url ? "a location that is not a file, " + bundle_url->absoluteString()
                              : "no location");
    return;
  }
  // Builds a callback that posts `step` to the main loop with this run's generation. It holds the
  // bridge weakly, so a destroyed bridge drops the step.
  auto post = [self = self, run_generation = generation](void (Impl::*step)(std::uint64_t)) {
    return [self, run_generation, step] {
      MainLoop::Get().Post([self, run_generation, step] {
        if (auto bridge = self.lock()) (bridge->impl().*step)(run_generation);
      });
    };
  };
  BundleRun::Callbacks callbacks;
  callbacks.evaluated = post(&Impl::Evaluated);
  callbacks.reload_requested = [self = self, run_generation = generation] {
    MainLoop::Get().Post([self, run_generation] {
      auto bridge = self.lock();
      if (bridge && bridge->impl().generation == run_generation) bridge->reload();
    });
  };
  // In-flight links are in increasing sequence order, so those at or below the last delivered
  // sequence are dropped from the front: with 2, 3, 4 and delivered 3, only 4 remains. Views then
  // render again.
  callbacks.url_delivered = [self = self, run_generation = generation] {
    MainLoop::Get().Post([self, run_generation] {
      auto bridge = self.lock();
      if (!bridge || bridge->impl().generation != run_generation) return;
      Impl& impl = bridge->impl();
      std::uint64_t delivered = impl.run->last_delivered_sequence();
      while (!impl.in_flight.empty() && impl.in_flight.front().sequence <= delivered)
        impl.in_flight.pop_front();
      impl.RenderAll();
    });
  };
  run = BundleRun::Start(bundle_url->path(), initial_url, std::move(callbacks));
  std::lock_guard lock(registry_mutex);
  std::erase_if(Runs(), [](const auto& run) { return run.expired(); });
  Runs().push_back(run);
}

void Bridge::Impl::EndRun() {
  if (run == nullptr) return;
  run->Stop();
  std::uint64_t delivered = run->last_delivered_sequence();
  // Back in front of what is still pending, in their order.
  for (auto it = in_flight.rbegin(); it != in_flight.rend(); ++it) {
    if (it->sequence > delivered) pending.push_front(*it);
  }
  in_flight.clear();
  run.reset();
  evaluated = false;
}

// Stale generations and runs already ended are ignored. `first_run_evaluated` is never reset, so
// reloads keep it true.
void Bridge::Impl::Evaluated(std::uint64_t run_generation) {
  if (run_generation != generation || run == nullptr) return;
  evaluated = true;
  first_run_evaluated = true;
  // Links move to `in_flight` in arrival order before each is delivered, so the probes keep
  // counting them until the run reports them.
  while (!pending.empty()) {
    in_flight.push_back(pending.front());
    run->Deliver(pending.front());
    pending.pop_front();
  }
  // Render does nothing before evaluation, so views waiting for the bundle render here.
  RenderAll();
}

void Bridge::Impl::DeliverURL(const std::string& url) {
  // Sequences keep increasing across runs. A link is marked as the launch echo only before any run
  // has evaluated, only if it equals the initial URL, and only if no pending link is marked
  // already. If the same link arrives twice early, only the first is marked.
  IncomingURL incoming{next_sequence++, url, false};
  // iOS hands the launch link to the open-URL or continue callback right after the launch; the
  // bundle may have read it already through app.initialURL().
  incoming.launch_echo =
      !first_run_evaluated && initial_url == url &&
      std::none_of(pending.begin(), pending.end(), [](const auto& p) { return p.launch_echo; });
  // This covers a bridge with no run too; the link waits for a later run that evaluates.
  if (!evaluated) {
    pending.push_back(std::move(incoming));
    return;
  }
  in_flight.push_back(incoming);
  run->Deliver(std::move(incoming));
}

void Bridge::Impl::RenderAll() {
  std::erase_if(root_views, [](const auto& view) { return view.expired(); });
  for (const auto& view : root_views) {
    if (auto live = view.lock()) Render(live);
  }
}

// The render callback runs on the JavaScript thread and posts the tree to the main loop. A failed
// render gives no tree and changes nothing. The tree is dropped if the bridge or view is gone, or
// if a reload changed the generation.
void Bridge::Impl::Render(const std::shared_ptr<RootView>& view) {
  if (!evaluated || run == nullptr) return;
  run->Render(view->moduleName(), ToJSON(view->appProperties()),
              [self = self, weak_view = std::weak_ptr<RootView>(view),
               run_generation = generation](std::optional<RenderNode> tree) {
                if (!tree) return;
                MainLoop::Get().Post([self, weak_view, run_generation, tree = std::move(*tree)] {
                  auto bridge = self.lock();
                  auto view = weak_view.lock();
                  if (bridge && view && bridge->impl().generation == run_generation)
                    view->showRenderedTree(tree);
                });
              });
}

}  // namespace runtime
