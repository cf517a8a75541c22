// Geometry, colours, views, windows and view controllers of the UI framework. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/objc/objc.h"

struct CGPoint {
  double x = 0, y = 0;
  bool operator==(const CGPoint&) const = default;
};
struct CGSize {
  double width = 0, height = 0;
  bool operator==(const CGSize&) const = default;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
  bool operator==(const CGRect&) const = default;
};
inline constexpr CGRect CGRectZero{};
inline constexpr CGRect CGRectMake(double x, double y, double width, double height) {
  return CGRect{{x, y}, {width, height}};
}

class UIColor : public NSObject {
 public:
  UIColor(double red, double green, double blue, double alpha)
      : red_(red), green_(green), blue_(blue), alpha_(alpha) {}
  // A colour in the RGB space; components are kept as given.
  static std::shared_ptr<UIColor> initWithRed(double red, double green, double blue, double alpha) {
    return std::make_shared<UIColor>(red, green, blue, alpha);
  }
  double red() const { return red_; }
  double green() const { return green_; }
  double blue() const { return blue_; }
  double alpha() const { return alpha_; }

 private:
  double red_, green_, blue_, alpha_;
};

class UIResponder : public NSObject {};

class UIWindow;

// A rectangle on screen with a background and subviews. A view owns its subviews; it knows its
// superview only weakly.
class UIView : public UIResponder {
 public:
  UIView() = default;
  static std::shared_ptr<UIView> initWithFrame(CGRect frame);

  CGRect frame() const { return frame_; }
  // Lays the subviews out again when the size changes.
  void setFrame(CGRect frame);
  CGRect bounds() const { return CGRect{{0, 0}, frame_.size}; }

  std::shared_ptr<UIColor> backgroundColor() const { return background_color_; }
  void setBackgroundColor(std::shared_ptr<UIColor> color) { background_color_ = std::move(color); }

  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  // Moves `view` from its current superview, if any, to the end of this view's subviews.
  void addSubview(std::shared_ptr<UIView> view);
  void removeFromSuperview();
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }

  // Arranges the subviews inside the bounds. The plain view leaves them where they are.
  virtual void layoutSubviews() {}

  // What `views` shows of this view beyond class, frame, colour and subviews.
  virtual void describeInto(nlohmann::json& description) const;

 private:
  CGRect frame_;
  std::shared_ptr<UIColor> background_color_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::weak_ptr<UIView> superview_;
};

// A view that shows one line of text.
class UILabel : public UIView {
 public:
  static std::shared_ptr<UILabel> initWithText(std::string text);
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  void describeInto(nlohmann::json& description) const override;

 private:
  std::string text_;
};

// Manages one view, which it owns.
class UIViewController : public UIResponder {
 public:
  // A plain view controller, with no view until one is set.
  static std::shared_ptr<UIViewController> New();
  std::shared_ptr<UIView> view() const { return view_; }
  void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }

 private:
  std::shared_ptr<UIView> view_;
};

// The application's window. Hidden until made key and visible.
class UIWindow : public UIView {
 public:
  // A hidden window with that frame, known to the shared application from then on.
  static std::shared_ptr<UIWindow> initWithFrame(CGRect frame);

  std::shared_ptr<UIViewController> rootViewController() const { return root_view_controller_; }
  // Keeps the controller and shows its view as the window's content, sized to the window.
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  // Makes this the application's key window and shows it.
  void makeKeyAndVisible();
  bool isHidden() const { return hidden_; }
  bool isKeyWindow() const;

  void layoutSubviews() override;
  void describeInto(nlohmann::json& description) const override;

 private:
  std::shared_ptr<UIViewController> root_view_controller_;
  bool hidden_ = true;
};

// The description of a view and its subviews, as `views --json` prints it.
nlohmann::json DescribeViewTree(const UIView& view);
// The same as indented lines of text, one view a line.
std::string DescribeViewTreeAsText(const UIView& view);
