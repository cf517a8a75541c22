#include "Bridge.h"

namespace runtime {

struct Bridge::Impl {
  std::weak_ptr<BridgeDelegate> delegate;
  std::shared_ptr<NSDictionary> launch_options;
  std::shared_ptr<NSURL> bundle_url;
};

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Bridge::~Bridge() = default;

std::shared_ptr<Bridge> Bridge::initWithDelegate(std::weak_ptr<BridgeDelegate> delegate,
                                                 std::shared_ptr<NSDictionary> launchOptions) {
  auto bridge = std::make_shared<Bridge>(
      std::make_unique<Impl>(Impl{std::move(delegate), std::move(launchOptions), nullptr}));
  bridge->reload();
  return bridge;
}

std::shared_ptr<BridgeDelegate> Bridge::delegate() const { return impl_->delegate.lock(); }
std::shared_ptr<NSDictionary> Bridge::launchOptions() const { return impl_->launch_options; }
std::shared_ptr<NSURL> Bridge::bundleURL() const { return impl_->bundle_url; }

void Bridge::reload() {
  if (auto delegate = impl_->delegate.lock()) impl_->bundle_url = delegate->sourceURLForBridge(this);
}

}  // namespace runtime
