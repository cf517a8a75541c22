#include "UIScreen.h"

namespace {
// An iPhone of the current generation, in points.
std::optional<CGRect> main_screen_bounds = CGRectMake(0, 0, 390, 844);
}  // namespace

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
  if (!main_screen_bounds) return nullptr;
  return std::make_shared<UIScreen>(*main_screen_bounds);
}

void UIScreen::SetMainScreenBounds(std::optional<CGRect> bounds) { main_screen_bounds = bounds; }
