/*
 * Checks how the main window's rectangle is chosen from a saved one, the monitors and the work
 * area. The choice depends on its arguments alone, so plain tables suffice and no display is
 * needed.
 */
#include "platform/gtk/window_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace fernwalk {
namespace {

bool same(const WindowRect& a, const WindowRect& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Two monitors side by side; the work area of the primary one leaves a 40-pixel panel on top.
const std::vector<WindowRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
const WindowRect work_area{0, 40, 1920, 1040};
// Works out as {370, 180, 1180, 760}: 740 / 2 across, and 40 + 280 / 2 down.
const WindowRect default_placement{(1920 - 1180) / 2, 40 + (1040 - 760) / 2, 1180, 760};

TEST(WindowPlacement, KeepsAUsableSavedRectangleAndOtherwiseCentresTheDefault) {
  struct Case {
    const char* what;
    WindowRect saved;
    bool kept;
  };
  // {-799, -599, 800, 600} ends at (1, 1) and so covers just pixel (0, 0); at -800 nothing is
  // covered.
  const Case cases[] = {
      {"inside the first monitor", {100, 100, 800, 600}, true},
      {"on the second monitor", {2000, 100, 800, 600}, true},
      {"exactly the minimum size", {100, 100, 640, 420}, true},
      {"one pixel on a monitor", {-799, -599, 800, 600}, true},
      {"too narrow", {100, 100, 639, 800}, false},
      {"too low", {100, 100, 800, 419}, false},
      {"only touching a monitor's edge", {-800, 0, 800, 600}, false},
      {"beyond every monitor", {3300, 0, 800, 600}, false},
      {"below every monitor", {100, 1100, 800, 600}, false},
      {"never saved", {0, 0, 0, 0}, false},
      {"huge numbers", {2147483000, 2147483000, 2000, 2000}, false},
  };
  for (const Case& c : cases) {
    const WindowRect placed = choose_main_window_placement(c.saved, monitors, work_area);
    EXPECT_TRUE(same(placed, c.kept ? c.saved : default_placement)) << c.what;
  }
}

TEST(WindowPlacement, CentresInTheWorkAreaWithIntegerDivision) {
  // Odd leftovers round down: 101 / 2 is 50 and 265 / 2 is 132. The monitor list is empty too.
  const WindowRect work{10, 21, 1281, 1025};
  const WindowRect placed = choose_main_window_placement({}, {}, work);
  EXPECT_TRUE(same(placed, {10 + 50, 21 + 132, 1180, 760}));
}

}  // namespace
}  // namespace fernwalk
