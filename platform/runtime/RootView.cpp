#include "RootView.h"

#include <nlohmann/json.hpp>

namespace runtime {

OBJC_REGISTER_CLASS_AS(RootView, "RootView");

struct RootView::Impl {
  std::shared_ptr<Bridge> bridge;
  std::string module_name;
  std::shared_ptr<NSDictionary> properties;
};

RootView::RootView() : impl_(std::make_unique<Impl>()) {}
RootView::~RootView() = default;

std::shared_ptr<RootView> RootView::initWithBridge(std::shared_ptr<Bridge> bridge,
                                                   std::string moduleName,
                                                   std::shared_ptr<NSDictionary> initialProperties) {
  auto view = std::make_shared<RootView>();
  view->impl_->bridge = std::move(bridge);
  view->impl_->module_name = std::move(moduleName);
  view->impl_->properties = std::move(initialProperties);
  return view;
}

std::shared_ptr<Bridge> RootView::bridge() const { return impl_->bridge; }
const std::string& RootView::moduleName() const { return impl_->module_name; }
std::shared_ptr<NSDictionary> RootView::appProperties() const { return impl_->properties; }
void RootView::setAppProperties(std::shared_ptr<NSDictionary> properties) {
  impl_->properties = std::move(properties);
}
void RootView::layoutSubviews() {}
void RootView::describeInto(nlohmann::json& description) const {
  description["moduleName"] = impl_->module_name;
}

}  // namespace runtime
