// The runtime's root view: shows one application component of the bundle, rendered into
// native subviews on the main thread. Until the component first renders, only the view's
// background shows.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Bridge.h"
#include "platform/uikit/UIView.h"

namespace runtime {

struct RenderNode;

class RootView : public UIView {
 public:
  // A root view that holds `bridge` strongly and shows the component registered as
  // `moduleName`, with `initialProperties` (may be null) as its properties.
  static std::shared_ptr<RootView> initWithBridge(std::shared_ptr<Bridge> bridge,
                                                  std::string moduleName,
                                                  std::shared_ptr<NSDictionary> initialProperties);

  std::shared_ptr<Bridge> bridge() const { return bridge_; }
  const std::string& moduleName() const { return module_name_; }
  // The component's properties. Setting them renders the component again.
  std::shared_ptr<NSDictionary> appProperties() const { return properties_; }
  void setAppProperties(std::shared_ptr<NSDictionary> properties);

  // Replaces the subviews with what the component rendered. Called by the bridge.
  void showRenderedTree(const RenderNode& tree);

  void layoutSubviews() override;
  void describeInto(nlohmann::json& description) const override;

  // Made only by initWithBridge.
  RootView() = default;

 private:
  std::shared_ptr<Bridge> bridge_;
  std::string module_name_;
  std::shared_ptr<NSDictionary> properties_;
};

}  // namespace runtime
