// The bridge's inner state, shared by the runtime's own files (root view, linking handler).
// Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Bridge.h"
#include "platform/runtime/BundleRun.h"

namespace runtime {

class RootView;

struct Bridge::Impl {
  std::weak_ptr<Bridge> self;
  std::weak_ptr<BridgeDelegate> delegate;
  std::shared_ptr<NSDictionary> launch_options;
  // What app.initialURL() answers, from the launch options.
  std::optional<std::string> initial_url;
  std::shared_ptr<NSURL> bundle_url;

  std::shared_ptr<BundleRun> run;
  // Counts runs, so that what an ended run posted back is recognised and ignored.
  std::uint64_t generation = 0;
  // The current run's bundle has finished its top level.
  bool evaluated = false;
  bool first_run_evaluated = false;

  std::uint64_t next_sequence = 1;
  // Links waiting for the current run's bundle to finish its top level, in order.
  std::deque<IncomingURL> pending;
  // Links handed to the current run that its listeners may not have seen yet.
  std::deque<IncomingURL> in_flight;

  std::vector<std::weak_ptr<RootView>> root_views;

  // Starts a run of the bundle at `bundle_url` (none: reports that there is nothing to run).
  void StartRun();
  // Ends the current run; links its listeners have not seen go back to the front of pending.
  void EndRun();
  void Evaluated(std::uint64_t run_generation);
  // Hands a link to the bundle: now, or once the current run can take it.
  void DeliverURL(const std::string& url);
  void RenderAll();
  void Render(const std::shared_ptr<RootView>& view);
};

// Every bridge alive, for the linking handler, which reaches the bundle without one.
std::vector<std::shared_ptr<Bridge>> LiveBridges();

}  // namespace runtime
