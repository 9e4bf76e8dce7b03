#include "shell/window_placement.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/app_fixture.h"

namespace fernwalk {
namespace {

// Two monitors side by side; the work area of the primary one leaves a 40-pixel bar at the top.
const std::vector<WindowRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
const WindowRect work_area{0, 40, 1920, 1040};

TEST(WindowPlacement, KeepsAUsableSavedRectangleAndOtherwiseCentresTheDefault) {
  struct Case {
    const char* what;
    WindowRect saved;
    bool kept;
  };
  const Case cases[] = {
      {"inside the first monitor", {100, 100, 800, 600}, true},
      {"on the second monitor", {2000, 100, 800, 600}, true},
      {"exactly the minimum size", {100, 100, 640, 420}, true},
      {"one pixel on a monitor", {-799, -599, 800, 600}, true},
      {"too narrow", {100, 100, 639, 800}, false},
      {"too low", {100, 100, 800, 419}, false},
      {"only touching a monitor's edge", {-800, 0, 800, 600}, false},
      {"beyond every monitor", {3300, 0, 800, 600}, false},
      {"never saved", {0, 0, 0, 0}, false},
      {"huge numbers", {2147483000, 2147483000, 2000, 2000}, false},
  };
  const WindowRect default_placement{(1920 - 1180) / 2, 40 + (1040 - 760) / 2, 1180, 760};
  for (const Case& c : cases) {
    const WindowRect placed = choose_window_placement(c.saved, monitors, work_area, 96);
    EXPECT_TRUE(placed == (c.kept ? c.saved : default_placement)) << c.what;
  }
}

// The default size follows the screen's scaling, rounded as MulDiv rounds, and is centred with
// integer division; a saved rectangle is already in the screen's pixels and is never scaled.
TEST(WindowPlacement, ScalesTheDefaultSizeForTheDpiAndCentresIt) {
  struct Case {
    std::uint32_t dpi;
    WindowRect work;
    WindowRect placed;
  };
  const Case cases[] = {
      {96, {10, 21, 1281, 1025}, {10 + 50, 21 + 132, 1180, 760}},
      {120, {0, 0, 1920, 1040}, {222, 45, 1475, 950}},
      {144, {0, 0, 2560, 1400}, {(2560 - 1770) / 2, (1400 - 1140) / 2, 1770, 1140}},
      // 1180 * 97 / 96 = 1192.29 and 760 * 97 / 96 = 767.92; 1180 * 100 / 96 = 1229.17.
      {97, {0, 0, 1920, 1080}, {(1920 - 1192) / 2, (1080 - 768) / 2, 1192, 768}},
      // 760 * 100 / 96 = 791.67; 1180 * 104 / 96 = 1278.33, 760 * 104 / 96 = 823.33.
      {104, {0, 0, 1921, 1081}, {(1921 - 1278) / 2, (1081 - 823) / 2, 1278, 823}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(choose_window_placement({}, {}, c.work, c.dpi) == c.placed) << c.dpi;
  }
  EXPECT_TRUE(choose_window_placement({100, 100, 800, 600}, monitors, work_area, 192) ==
              (WindowRect{100, 100, 800, 600}));
  // Exactly half a pixel rounds away from zero: 1 * 48 / 96.
  EXPECT_EQ(scale_for_dpi(1, 48), 1);
  EXPECT_EQ(scale_for_dpi(-1, 48), -1);
}

// Only a shown window, neither minimised nor maximised nor laid over the game, says where the
// player wants it; anything else leaves the rectangle the settings hold.
class RememberWindowRect : public testing::AppFixture {};

TEST_F(RememberWindowRect, OnlyANormalShownWindowOutsideTheInGameViewIsRemembered) {
  struct Case {
    const char* name;
    bool game_view_open;
    bool visible;
    bool minimized;
    bool maximized;
    bool rect_readable;
    bool remembered;
  };
  const Case cases[] = {
      {"normal window", false, true, false, false, true, true},
      {"in-game view open", true, true, false, false, true, false},
      {"hidden", false, false, false, false, true, false},
      {"minimized", false, true, true, false, true, false},
      {"maximized", false, true, false, true, true, false},
      {"rectangle unreadable", false, true, false, false, false, false},
  };
  const WindowRect before{10, 20, 900, 600};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeDesktopWindow shown;
    shown.visible = c.visible;
    shown.minimized = c.minimized;
    shown.maximized = c.maximized;
    shown.rect_readable = c.rect_readable;
    shown.rect = {-1600, 40, 1100, 720};
    state.game_view.game_view_open = c.game_view_open;
    settings.WindowLeft = before.left;
    settings.WindowTop = before.top;
    settings.WindowWidth = before.width;
    settings.WindowHeight = before.height;

    remember_window_rect(context, shown);
    EXPECT_EQ(saved_window_rect(context), c.remembered ? shown.rect : before);
  }
}

}  // namespace
}  // namespace fernwalk
