// The JavaScript application runtime's bridge: it finds the bundle through its delegate, loads
// it and runs it on a JavaScript thread of its own, and carries events to it.
#pragma once

#include <memory>

#include "platform/foundation/Foundation.h"

namespace runtime {

class Bridge;

// What the bridge asks of the object that creates it.
class BridgeDelegate {
 public:
  virtual ~BridgeDelegate() = default;
  // The location of the bundle to run, or null when there is none. Asked on the main thread:
  // once inside Bridge::initWithDelegate, before it returns, and again before each reload.
  // `bridge` is the bridge that asks; it may be null, and the answer must not depend on it.
  virtual std::shared_ptr<NSURL> sourceURLForBridge(Bridge* bridge) = 0;
};

class Bridge : public NSObject {
 public:
  // Creates a bridge that refers to `delegate` without owning it and keeps its own reference to
  // `launchOptions` (null stays null). Asks the delegate for the bundle's location before it
  // returns, on the calling thread (the main thread), then loads and runs the bundle on its
  // JavaScript thread; it does not wait for the bundle.
  static std::shared_ptr<Bridge> initWithDelegate(std::weak_ptr<BridgeDelegate> delegate,
                                                  std::shared_ptr<NSDictionary> launchOptions);
  ~Bridge() override;

  std::shared_ptr<BridgeDelegate> delegate() const;
  std::shared_ptr<NSDictionary> launchOptions() const;
  // The location the delegate gave at the last load, or null.
  std::shared_ptr<NSURL> bundleURL() const;

  // Asks the delegate for the location again and runs the bundle afresh in a new JavaScript
  // context. Main thread.
  void reload();

  struct Impl;
  Impl& impl() { return *impl_; }
  explicit Bridge(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
