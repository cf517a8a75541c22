// The host's callbacks timed in process, with the real runtime, UIKit and SDK stand-ins: the
// launch callback and the bundle location request against the bundle's size (neither may
// grow with it), and the open-URL answer while the JavaScript thread is busy.
//
// The benchmarks run on the process's first thread, which is the main thread of MainLoop, and
// run the main loop themselves between timed calls, as the app's main loop would.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "bench_bundle.h"
#include "platform/firebase/FirebaseApp.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/BridgeImpl.h"
#include "platform/runtime/RootView.h"
#include "platform/uikit/UIScreen.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Host {
  std::shared_ptr<UIApplication> application;
  std::shared_ptr<AppDelegate> delegate;
};

// As UIApplicationMain sets up the app, except that the SDK is configured here once: the
// launch callback configures it only when no default app exists, and configuring is the SDK's
// cost, not the host's. Made on first use, from the first benchmark, on the main thread.
Host& TheHost() {
  static Host* host = [] {
    // Each launch that a benchmark ends reports its dropped tasks and interrupted script.
    FLAGS_minloglevel = google::GLOG_ERROR;
    UIScreen::SetMainScreenBounds(CGRectMake(0, 0, 390, 844));
    auto* made = new Host;
    made->application = UIApplication::MakeShared();
    made->delegate = std::dynamic_pointer_cast<AppDelegate>(objc::ClassOf<AppDelegate>()->make());
    made->application->setDelegate(made->delegate);
    bench::TempBundle bundle(bench::SmallBundle());
    NSBundle::SetMainBundlePath(bundle.path());
    firebase::App::configure();
    NSBundle::SetMainBundlePath("");
    return made;
  }();
  return *host;
}

void RunMainLoopUntilIdle() {
  MainLoop::Get().RunUntil([] { return MainLoop::Get().IsIdle(); }, std::chrono::milliseconds(0));
}

std::shared_ptr<runtime::RootView> TheRootView() {
  auto window = TheHost().delegate->window();
  auto controller = window ? window->rootViewController() : nullptr;
  return std::dynamic_pointer_cast<runtime::RootView>(controller ? controller->view() : nullptr);
}

// Drops the window, which owns the root view, which owns the bridge, whose end stops its
// JavaScript thread. False when the bridge outlived it, which would make later launches
// share the machine with earlier ones.
bool TearDownLaunch() {
  auto root_view = TheRootView();
  std::weak_ptr<runtime::Bridge> bridge = root_view ? root_view->bridge() : nullptr;
  root_view.reset();
  TheHost().delegate->setWindow(nullptr);
  RunMainLoopUntilIdle();
  return bridge.expired();
}

// Runs the main loop until the bundle's first render shows in the root view.
bool WaitForFirstRender(std::chrono::milliseconds timeout) {
  return MainLoop::Get().RunUntil(
      [] {
        auto view = TheRootView();
        return view != nullptr && !view->subviews().empty();
      },
      timeout);
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Median, 99th percentile and maximum of per-call times, in microseconds, as counters.
void ReportPercentiles(benchmark::State& state, std::vector<double> seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  auto at = [&](double fraction) {
    return seconds[static_cast<std::size_t>(fraction * static_cast<double>(seconds.size() - 1))] *
           1e6;
  };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = seconds.back() * 1e6;
}

std::string SizeLabel(std::int64_t bytes) {
  if (bytes >= (1 << 20)) return std::to_string(bytes >> 20) + " MB main.jsbundle";
  return std::to_string(bytes >> 10) + " KB main.jsbundle";
}

// didFinishLaunchingWithOptions with a main.jsbundle of state.range(0) bytes. Only the call
// is timed: each iteration then ends the launch, which waits for the JavaScript thread (a
// large bundle's parse cannot be interrupted), and that is no part of the callback.
void BM_LaunchCallback(benchmark::State& state) {
  Host& host = TheHost();  // first: it sets up the main bundle path of its own
  const auto size = static_cast<std::size_t>(state.range(0));
  bench::TempBundle bundle(
      bench::Padded(size <= 2048 ? bench::SmallBundle() : bench::SampleBundleSource(), size));
  NSBundle::SetMainBundlePath(bundle.path());
  // Once, untimed: the bundle is one the runtime loads and renders, so that the timed launches
  // below, which end before it has loaded, start real work on the JavaScript thread.
  host.delegate->application(host.application, nullptr);
  bool rendered = WaitForFirstRender(std::chrono::seconds(30));
  TearDownLaunch();
  if (!rendered) state.SkipWithError("the bundle never rendered");
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = Clock::now();
    bool launched = host.delegate->application(host.application, nullptr);
    auto end = Clock::now();
    benchmark::DoNotOptimize(launched);
    state.SetIterationTime(Seconds(end - start));
    samples.push_back(Seconds(end - start));
    if (!TearDownLaunch()) {
      state.SkipWithError("the bridge outlived its window");
      break;
    }
  }
  NSBundle::SetMainBundlePath("");
  ReportPercentiles(state, samples);
  state.SetLabel(SizeLabel(state.range(0)));
}
BENCHMARK(BM_LaunchCallback)
    ->Arg(1 << 10)
    ->Iterations(400)
    ->Arg(10 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// sourceURLForBridge: the bundle's location, with a main.jsbundle of state.range(0) bytes
// (a sparse file, as only its size should matter, and it must not).
void BM_SourceURLForBridge(benchmark::State& state) {
  Host& host = TheHost();  // first: it sets up the main bundle path of its own
  bench::TempBundle bundle(bench::SmallBundle());
  bundle.MakeMainBundleSparse(static_cast<std::size_t>(state.range(0)));
  NSBundle::SetMainBundlePath(bundle.path());
  if (host.delegate->sourceURLForBridge(nullptr) == nullptr)
    state.SkipWithError("no location for the bundle");
  for (auto _ : state) {
    auto url = host.delegate->sourceURLForBridge(nullptr);
    benchmark::DoNotOptimize(url);
  }
  NSBundle::SetMainBundlePath("");
  state.SetLabel(SizeLabel(state.range(0)));
}
// Sub-microsecond, so a neighbour's load shows: the median of several repetitions.
BENCHMARK(BM_SourceURLForBridge)
    ->Arg(1 << 10)
    ->Arg(100 << 20)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A bundle whose URL listener and whose render each keep the JavaScript thread for
// `busy_ms`: every link handed over queues more work than the thread can do meanwhile.
std::string BusyBundle(std::int64_t busy_ms) {
  std::string spin =
      "  var end = Date.now() + " + std::to_string(busy_ms) + "; while (Date.now() < end) {}\n";
  return "var links = 0;\n"
         "app.addURLListener(function (event) {\n" +
         spin +
         "  links++;\n});\n"
         "app.registerComponent('BrindlemartV3', function (props) {\n" +
         spin + "  return { type: 'screen', props: {}, children: [String(links)] };\n});\n";
}

// Runs the main loop until it and the JavaScript thread are idle at once: the link and the
// render it caused have both been done.
void Settle(const runtime::BundleRun& run) {
  for (;;) {
    RunMainLoopUntilIdle();
    if (!run.WaitUntilIdle(std::chrono::seconds(1))) return;
    if (MainLoop::Get().IsIdle()) return;
  }
}

// openURL:options: on the main thread, state.range(0) ms of JavaScript per link and per
// render. Each call is timed on its own; the main loop runs between calls, so that the renders
// the links cause queue up too. With 0 the app is let settle after each call instead: the
// answer with an idle JavaScript thread, for reference.
void BM_OpenURLAnswer(benchmark::State& state) {
  Host& host = TheHost();  // first: it sets up the main bundle path of its own
  bench::TempBundle bundle(BusyBundle(state.range(0)));
  NSBundle::SetMainBundlePath(bundle.path());
  host.delegate->application(host.application, nullptr);
  if (!WaitForFirstRender(std::chrono::seconds(10))) {
    state.SkipWithError("the bundle never rendered");
    TearDownLaunch();
    return;
  }
  std::vector<std::shared_ptr<NSURL>> urls;
  for (int i = 0; i < 1000; ++i)
    urls.push_back(NSURL::URLWithString("brindlemart://product/" + std::to_string(i)));
  auto options = NSDictionary::dictionaryWithEntries(
      {{UIApplicationOpenURLOptionsSourceApplicationKey,
        NSString::stringWithUTF8String("com.apple.mobilesafari")}});
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  std::size_t next = 0;
  bool all_taken = true;
  for (auto _ : state) {
    const auto& url = urls[next++ % urls.size()];
    auto start = Clock::now();
    bool taken = host.delegate->application(host.application, url, options);
    auto end = Clock::now();
    all_taken = all_taken && taken;
    state.SetIterationTime(Seconds(end - start));
    samples.push_back(Seconds(end - start));
    if (state.range(0) == 0) {
      Settle(*TheRootView()->bridge()->impl().run);
    } else {
      RunMainLoopUntilIdle();
    }
  }
  if (!all_taken) state.SkipWithError("the app did not take one of its own links");
  // How far behind the JavaScript thread was at the end: the proof that it was busy.
  if (auto view = TheRootView()) {
    runtime::Bridge::Impl& bridge = view->bridge()->impl();
    state.counters["js_backlog"] =
        static_cast<double>(bridge.next_sequence - 1 - bridge.run->last_delivered_sequence());
  }
  TearDownLaunch();
  NSBundle::SetMainBundlePath("");
  ReportPercentiles(state, samples);
  state.SetLabel(state.range(0) ? "JS thread busy " + std::to_string(state.range(0)) +
                                      " ms per link and render"
                                : "JS thread idle");
}
BENCHMARK(BM_OpenURLAnswer)
    ->Arg(2)
    ->Arg(0)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
