// The device's screens. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/UIView.h"

class UIScreen : public NSObject {
 public:
  explicit UIScreen(CGRect bounds) : bounds_(bounds) {}
  // The main screen, or null on a device without one.
  static std::shared_ptr<UIScreen> mainScreen();
  CGRect bounds() const { return bounds_; }

  // What the simulated device has: a main screen of these bounds, or none. A phone-sized
  // screen until told otherwise.
  static void SetMainScreenBounds(std::optional<CGRect> bounds);

 private:
  CGRect bounds_;
};
