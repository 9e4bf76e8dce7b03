// The main window on a screen drawn at twice the size (GDK_SCALE=2): GDK counts its rectangles
// in logical pixels, the seams in the desktop's device pixels, as the game's window and the
// monitors are counted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/gtk_window.h"
#include "unit/platform_gtk/gtk_test_support.h"

namespace fernwalk {
namespace {

using testing::run_until;

// Before GTK starts, which reads it once.
const bool scaled_screen = setenv("GDK_SCALE", "2", 1) == 0;

// The in-game view asks for the game's rectangle and compares what the window reports with it;
// in two units it would move the window at every refresh, and never match.
TEST(ScaledMainWindow, TakesAndReportsTheDesktopsPixels) {
  ASSERT_TRUE(scaled_screen);
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  GtkMainWindow window(
      loop, [](std::uint32_t, std::uintptr_t) -> std::intptr_t { return 0; }, GtkWindowEvents{});
  ASSERT_EQ(gtk_widget_get_scale_factor(window.widget()), 2);
  EXPECT_EQ(window.dpi(), 192);

  // xvfb-run's screen has no window manager, so no frame: outer and client are the same.
  const WindowRect placed{100, 60, 800, 600};
  window.place(placed);
  window.show(false);
  WindowRect rect;
  ASSERT_TRUE(run_until([&] { return window.screen_rect(rect) && rect == placed; }))
      << rect.left << "," << rect.top << " " << rect.width << "x" << rect.height;

  const WindowRect game{30, 40, 640, 480};
  window.set_decorated(false);
  window.move_to(game);
  ASSERT_TRUE(run_until([&] { return window.screen_rect(rect) && rect == game; }))
      << rect.left << "," << rect.top << " " << rect.width << "x" << rect.height;
  EXPECT_EQ(window.placement().normal, placed);
}

}  // namespace
}  // namespace fernwalk
