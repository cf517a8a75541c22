/*
 * Builds a view tree from a rendered tree and lays it out as a vertical stack. initWithBridge
 * records the root view with the bridge and asks it to render, and setAppProperties renders again
 * with new properties. showRenderedTree replaces the subviews with views made by MakeView and lays
 * them out at once. Text nodes become labels of fixed height; elements become ElementViews that
 * stack their children at full width, each as tall as its content.
 */
#include "RootView.h"

#include <nlohmann/json.hpp>

#include "platform/runtime/BridgeImpl.h"

namespace runtime {
namespace {

// A view for one element the bundle rendered.
class ElementView : public UIView {
 public:
  ElementView() = default;
  explicit ElementView(std::string type) : type_(std::move(type)) {}
  void describeInto(nlohmann::json& description) const override { description["type"] = type_; }
  void layoutSubviews() override;

 private:
  std::string type_;
};

OBJC_REGISTER_CLASS(ElementView);

// Every label gets this height, whatever its text.
constexpr double kTextHeight = 22;

std::shared_ptr<UIView> MakeView(const RenderNode& node) {
  if (node.is_text) return UILabel::initWithText(node.text);
  auto view = std::make_shared<ElementView>(node.type);
  for (const auto& child : node.children) view->addSubview(MakeView(child));
  return view;
}

// Stacks the subviews top to bottom at full width; each is as tall as its content. Returns the
// height they take.
double Stack(const UIView& parent, double width) {
  double y = 0;
  for (const auto& subview : parent.subviews()) {
    double height = kTextHeight;
    // An element is as tall as its stacked children: two text children make 44, and no children
    // make 0.
    if (!std::dynamic_pointer_cast<UILabel>(subview)) height = Stack(*subview, width);
    subview->setFrame(CGRectMake(0, y, width, height));
    y += height;
  }
  return y;
}

void ElementView::layoutSubviews() { Stack(*this, frame().size.width); }

}  // namespace

OBJC_REGISTER_CLASS_AS(RootView, "RootView");

std::shared_ptr<RootView> RootView::initWithBridge(
    std::shared_ptr<Bridge> bridge, std::string moduleName,
    std::shared_ptr<NSDictionary> initialProperties) {
  auto view = std::make_shared<RootView>();
  view->bridge_ = std::move(bridge);
  view->module_name_ = std::move(moduleName);
  view->properties_ = std::move(initialProperties);
  if (view->bridge_) {
    // The view joins the bridge's root_views list before its first render.
    view->bridge_->impl().root_views.push_back(view);
    view->bridge_->impl().Render(view);
  }
  return view;
}

void RootView::setAppProperties(std::shared_ptr<NSDictionary> properties) {
  properties_ = std::move(properties);
  if (bridge_) {
    bridge_->impl().Render(
        std::static_pointer_cast<RootView>(objc::Self(static_cast<UIView*>(this))));
  }
}

void RootView::showRenderedTree(const RenderNode& tree) {
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
  addSubview(MakeView(tree));
  layoutSubviews();
}

void RootView::layoutSubviews() {
  // The component's root fills the root view; what is inside it stacks.
  for (const auto& subview : subviews()) subview->setFrame(bounds());
  for (const auto& subview : subviews()) {
    if (!std::dynamic_pointer_cast<UILabel>(subview)) Stack(*subview, bounds().size.width);
  }
}

void RootView::describeInto(nlohmann::json& description) const {
  description["moduleName"] = module_name_;
}

}  // namespace runtime
