#include "platform/gtk/gtk_window.h"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_loop.h"
#include "unit/platform_gtk/gtk_test_support.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;
using testing::run_for;
using testing::run_until;

struct Recorded {
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> messages;
  std::vector<std::uint32_t> timers;
  int closes = 0;
  int visibility_changes = 0;
};

std::unique_ptr<GtkMainWindow> make_window(const std::shared_ptr<GtkLoop>& loop, Recorded& seen,
                                           std::function<void(std::uint32_t)> on_timer = {}) {
  GtkWindowEvents events;
  events.on_close = [&seen] { ++seen.closes; };
  events.on_visibility_changed = [&seen] { ++seen.visibility_changes; };
  events.on_timer = on_timer ? std::move(on_timer)
                             : std::function<void(std::uint32_t)>(
                                   [&seen](std::uint32_t id) { seen.timers.push_back(id); });
  return std::make_unique<GtkMainWindow>(
      loop,
      [&seen](std::uint32_t message, std::uintptr_t wparam) -> std::intptr_t {
        seen.messages.emplace_back(message, wparam);
        return 0;
      },
      std::move(events));
}

// Where the X server has the window: the truth, not GTK's or the window's own idea of it.
WindowRect server_rect(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  Display* display = GDK_WINDOW_XDISPLAY(window);
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  XGetGeometry(display, GDK_WINDOW_XID(window), &root, &x, &y, &width, &height, &border, &depth);
  Window child = 0;
  XTranslateCoordinates(display, GDK_WINDOW_XID(window), root, 0, 0, &x, &y, &child);
  return {x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

TEST(GtkMainWindow, MessagesPostedFromAnotherThreadArriveInOrder) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  Recorded seen;
  auto window = make_window(loop, seen);
  constexpr std::uintptr_t count = 2000;
  std::thread poster([&] {
    for (std::uintptr_t i = 0; i < count; ++i) ASSERT_TRUE(window->post_message(0x8000 + 11, i));
  });
  // Posts from the window thread itself interleave, but never overtake each other either.
  for (std::uintptr_t i = 0; i < 50; ++i) window->post_message(0x8000 + 12, i);
  poster.join();
  ASSERT_TRUE(run_until([&] { return seen.messages.size() == count + 50; }));
  std::uintptr_t next_from_thread = 0;
  std::uintptr_t next_from_here = 0;
  for (const auto& [message, wparam] : seen.messages) {
    if (message == 0x8000 + 11) {
      EXPECT_EQ(wparam, next_from_thread++);
    } else {
      EXPECT_EQ(wparam, next_from_here++);
    }
  }
}

TEST(GtkMainWindow, PostsAfterQuitOrAfterTheWindowIsGoneAreDropped) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  Recorded seen;
  auto window = make_window(loop, seen);
  ASSERT_TRUE(window->post_message(1, 1));
  window.reset();  // queued, but its window is gone
  run_for(50ms);
  EXPECT_TRUE(seen.messages.empty());

  window = make_window(loop, seen);
  ASSERT_TRUE(window->post_message(2, 2));
  loop->quit();
  EXPECT_FALSE(window->post_message(3, 3));
  run_for(50ms);
  EXPECT_TRUE(seen.messages.empty());
}

TEST(GtkMainWindow, QuitEndsTheLoopEvenWhenCalledBeforeItRuns) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  std::thread quitter([loop] { loop->quit(); });
  quitter.join();
  loop->run();  // returns at once

  auto second = GtkLoop::create();
  int ran = 0;
  second->post([&] {
    ++ran;
    second->quit();
  });
  second->post([&] { ++ran; });  // dropped: the loop quit before it
  second->run();
  EXPECT_EQ(ran, 1);
}

TEST(GtkMainWindow, TimersRepeatUntilKilledAndASecondSetReplacesTheFirst) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  Recorded seen;
  std::unique_ptr<GtkMainWindow> window;
  window = make_window(loop, seen, [&](std::uint32_t id) {
    seen.timers.push_back(id);
    if (id == 7 && seen.timers.size() == 3) window->kill_timer(7);
  });
  window->set_timer(7, 10);
  ASSERT_TRUE(run_until([&] { return seen.timers.size() == 3; }));
  window->set_timer(1, 20);
  window->set_timer(1, 60000);  // restarted: the 20 ms one is gone
  run_for(200ms);
  EXPECT_EQ(seen.timers, (std::vector<std::uint32_t>{7, 7, 7}));
}

TEST(GtkMainWindow, OpensWhereItIsPlacedAndACloseRequestLeavesItOpen) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  Recorded seen;
  auto window = make_window(loop, seen);
  // xvfb-run's screen is 1280 x 1024 and has no panels (and no window manager, so no frame).
  GdkRectangle work;
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &work);
  const WindowRect placed{work.x + 30, work.y + 40, 1180, 760};
  window->place(placed);
  window->show(true);
  WindowRect rect;
  ASSERT_TRUE(run_until([&] { return window->screen_rect(rect) && rect.width == 1180; }));
  EXPECT_EQ(rect.left, placed.left);
  EXPECT_EQ(rect.top, placed.top);
  EXPECT_EQ(rect.height, 760);
  EXPECT_TRUE(window->is_visible());
  EXPECT_GT(seen.visibility_changes, 0);

  gtk_window_close(window->gtk_window());
  run_for(50ms);
  EXPECT_EQ(seen.closes, 1);
  EXPECT_TRUE(gtk_widget_get_visible(window->widget()));

  window->hide();
  EXPECT_FALSE(window->is_visible());
}

// A window manager that, like KWin, drops what a withdrawn window asks about its place and size
// and maps it where it was. On a connection of its own; it acts when pumped.
class DroppingWindowManager {
 public:
  DroppingWindowManager() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_),
                 SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~DroppingWindowManager() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  void pump() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapRequest) {
        mapped_.insert(event.xmaprequest.window);
        XMapWindow(display_, event.xmaprequest.window);
      } else if (event.type == UnmapNotify) {
        mapped_.erase(event.xunmap.window);
      } else if (event.type == ConfigureRequest && mapped_.count(event.xconfigurerequest.window)) {
        const XConfigureRequestEvent& asked = event.xconfigurerequest;
        XWindowChanges changes{};
        changes.x = asked.x;
        changes.y = asked.y;
        changes.width = asked.width;
        changes.height = asked.height;
        XConfigureWindow(display_, asked.window,
                         asked.value_mask & (CWX | CWY | CWWidth | CWHeight), &changes);
      }
    }
    XFlush(display_);
  }

 private:
  Display* display_;
  std::set<Window> mapped_;
};

TEST(GtkMainWindow, TheInGameViewGetsItsPlaceWhenTheWindowManagerDroppedItWhileHidden) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  Recorded seen;
  auto window = make_window(loop, seen);
  DroppingWindowManager manager;
  window->set_decorated(false);
  window->show(true);
  const WindowRect before{110, 70, 700, 500};
  window->move_to(before);
  ASSERT_TRUE(run_until([&] {
    manager.pump();
    return server_rect(window->widget()) == before;
  }));

  // Closed, then opened again over the game: what was asked while hidden is dropped.
  window->hide();
  const WindowRect view{20, 30, 900, 600};
  window->move_to(view);
  window->show(true);
  EXPECT_TRUE(run_until([&] {
    manager.pump();
    return server_rect(window->widget()) == view;
  })) << "the window stayed at "
      << server_rect(window->widget()).left << "," << server_rect(window->widget()).top << " "
      << server_rect(window->widget()).width << "x" << server_rect(window->widget()).height;
}

}  // namespace
}  // namespace fernwalk
