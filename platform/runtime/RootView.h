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
  ~RootView() override;

  std::shared_ptr<Bridge> bridge() const;
  const std::string& moduleName() const;
  // The component's properties. Setting them renders the component again.
  std::shared_ptr<NSDictionary> appProperties() const;
  void setAppProperties(std::shared_ptr<NSDictionary> properties);

  // Replaces the subviews with what the component rendered. Called by the bridge.
  void showRenderedTree(const RenderNode& tree);

  void layoutSubviews() override;
  void describeInto(nlohmann::json& description) const override;

  struct Impl;
  Impl& impl() { return *impl_; }
  RootView();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
