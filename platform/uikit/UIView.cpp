/*
 * Keeps a tree of views in which each view owns its subviews through shared pointers and reaches
 * its superview only through a weak pointer, so children never keep a parent alive. A window shows
 * its root view controller's view as a subview and keeps that view sized to the window's bounds
 * through setFrame and its own layoutSubviews. The describe functions turn a tree into one JSON
 * object per view with nested subviews, or into indented text lines; each class adds its own keys
 * through describeInto.
 */
#include "UIView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/uikit/UIApplication.h"

OBJC_REGISTER_CLASS(UIView);
OBJC_REGISTER_CLASS(UILabel);
OBJC_REGISTER_CLASS(UIViewController);
OBJC_REGISTER_CLASS(UIWindow);

std::shared_ptr<UIView> UIView::initWithFrame(CGRect frame) {
  auto view = std::make_shared<UIView>();
  view->frame_ = frame;
  return view;
}

void UIView::setFrame(CGRect frame) {
  // Only a change of size lays out again: moving (0,0,320,568) to (10,10,320,568) does not,
  // resizing to (0,0,390,844) does; the test is made before frame_ is overwritten.
  bool resized = frame.size != frame_.size;
  frame_ = frame;
  if (resized) layoutSubviews();
}

void UIView::addSubview(std::shared_ptr<UIView> view) {
  if (view == nullptr || view.get() == this) return;
  // Detaching first keeps the view in one subviews list only; adding a view that is already a
  // subview here moves it to the end instead of listing it twice.
  view->removeFromSuperview();
  // Set after the detach, because removeFromSuperview clears superview_; held weakly.
  view->superview_ = std::static_pointer_cast<UIView>(objc::Self(static_cast<UIView*>(this)));
  subviews_.push_back(std::move(view));
}

void UIView::removeFromSuperview() {
  // The link is cleared even when the superview is already gone and lock yields null.
  auto superview = superview_.lock();
  superview_.reset();
  if (superview == nullptr) return;
  auto& siblings = superview->subviews_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const auto& view) { return view.get() == this; }),
                 siblings.end());
}

void UIView::describeInto(nlohmann::json&) const {}

std::shared_ptr<UILabel> UILabel::initWithText(std::string text) {
  auto label = std::make_shared<UILabel>();
  label->text_ = std::move(text);
  return label;
}

void UILabel::describeInto(nlohmann::json& description) const { description["text"] = text_; }

std::shared_ptr<UIViewController> UIViewController::New() {
  return std::make_shared<UIViewController>();
}

std::shared_ptr<UIWindow> UIWindow::initWithFrame(CGRect frame) {
  auto window = std::make_shared<UIWindow>();
  window->setFrame(frame);
  // With no shared application the window is still returned, just not registered.
  if (auto application = UIApplication::sharedApplication()) application->windowCreated(window);
  return window;
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  if (root_view_controller_ != nullptr) {
    // The old controller's view leaves first, so the window never holds two root views; a new
    // controller sharing that view gets it re-added at the end.
    if (auto old_view = root_view_controller_->view()) old_view->removeFromSuperview();
  }
  root_view_controller_ = std::move(controller);
  if (root_view_controller_ == nullptr) return;
  if (auto view = root_view_controller_->view()) {
    addSubview(view);
    // addSubview does not lay out, so the new view is sized to the bounds here at once.
    layoutSubviews();
  }
}

void UIWindow::layoutSubviews() {
  if (root_view_controller_ == nullptr) return;
  // Bounds, not frame: a window at (10,20,320,568) gives its root view (0,0,320,568).
  if (auto view = root_view_controller_->view()) view->setFrame(bounds());
}

void UIWindow::makeKeyAndVisible() {
  hidden_ = false;
  if (auto application = UIApplication::sharedApplication()) {
    application->windowBecameKey(
        std::static_pointer_cast<UIWindow>(objc::Self(static_cast<UIView*>(this))));
  }
}

bool UIWindow::isKeyWindow() const {
  auto application = UIApplication::sharedApplication();
  // Key means the application's key window is this very object; with no application the answer is
  // false.
  return application != nullptr && application->keyWindow().get() == this;
}

void UIWindow::describeInto(nlohmann::json& description) const {
  description["key"] = isKeyWindow();
  description["visible"] = !hidden_;
  if (root_view_controller_ != nullptr) {
    auto cls = objc::ClassOfObject(*root_view_controller_);
    description["rootViewController"] = {{"class", cls ? cls->name : "?"}};
  } else {
    description["rootViewController"] = nullptr;
  }
}

namespace {

nlohmann::json Frame(CGRect rect) {
  return nlohmann::json::array({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

// What `views` shows of one view, without its subviews.
nlohmann::json DescribeOneView(const UIView& view) {
  auto cls = objc::ClassOfObject(view);
  nlohmann::json description = {{"class", cls ? cls->name : "?"}, {"frame", Frame(view.frame())}};
  if (auto color = view.backgroundColor()) {
    description["backgroundColor"] = {color->red(), color->green(), color->blue(), color->alpha()};
  } else {
    description["backgroundColor"] = nullptr;
  }
  // Called last, so a subclass's keys come after the common ones and may replace them.
  view.describeInto(description);
  return description;
}

// Each view is described once, on its own line: the cost follows the number of views, however
// deep they nest.
void DescribeAsText(const UIView& view, int depth, std::string* out) {
  nlohmann::json description = DescribeOneView(view);
  // Two spaces a level: a view at depth 2 starts with four.
  out->append(static_cast<std::size_t>(depth) * 2, ' ');
  *out += description["class"].get<std::string>() + " frame=" + description["frame"].dump();
  // An nlohmann::json object keeps its keys sorted, so the extra keys print in alphabetical order.
  for (auto& [key, value] : description.items()) {
    if (key == "class" || key == "frame") continue;
    // As `views --json` does: text that is not UTF-8 (a label's, say) must not end the app.
    *out += " " + key + "=" + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  *out += "\n";
  for (const auto& subview : view.subviews()) DescribeAsText(*subview, depth + 1, out);
}

}  // namespace

nlohmann::json DescribeViewTree(const UIView& view) {
  nlohmann::json description = DescribeOneView(view);
  nlohmann::json subviews = nlohmann::json::array();
  for (const auto& subview : view.subviews()) subviews.push_back(DescribeViewTree(*subview));
  description["subviews"] = std::move(subviews);
  return description;
}

std::string DescribeViewTreeAsText(const UIView& view) {
  std::string out;
  DescribeAsText(view, 0, &out);
  return out;
}
