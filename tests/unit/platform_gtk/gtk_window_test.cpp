/*
 * Drives the main window and its loop through posting, timers, placement, closing and quitting,
 * and checks what comes back through the callbacks. The window's callbacks write into a local
 * record, and the test pumps the default main context with run_until or run_for before reading it.
 * The quit test calls the loop's own run instead. The display check comes first in each test,
 * since it starts GTK and skips the test when there is none.
 */
#include "platform/gtk/gtk_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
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

// Must outlive the window: the callbacks hold a reference to it. The tests declare it before the
// window, so it is destroyed after it.
struct Recorded {
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> messages;
  std::vector<std::uint32_t> timers;
  int closes = 0;
  int visibility_changes = 0;
};

// A given `on_timer` replaces the recording one, so it has to fill `seen.timers` itself if the
// test reads that.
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

TEST(GtkMainWindow, MessagesPostedFromAnotherThreadArriveInOrder) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  Recorded seen;
  auto window = make_window(loop, seen);
  constexpr std::uintptr_t count = 2000;
  std::thread poster([&] {
    // A failed ASSERT here only leaves the lambda: posting stops, and the wait for all the
    // messages below then times out.
    for (std::uintptr_t i = 0; i < count; ++i) ASSERT_TRUE(window->post_message(0x8000 + 11, i));
  });
  // Posts from the window thread itself interleave, but never overtake each other either.
  for (std::uintptr_t i = 0; i < 50; ++i) window->post_message(0x8000 + 12, i);
  poster.join();
  ASSERT_TRUE(run_until([&] { return seen.messages.size() == count + 50; }));
  std::uintptr_t next_from_thread = 0;
  std::uintptr_t next_from_here = 0;
  for (const auto& [message, wparam] : seen.messages) {
    // One counter per sender: thread 0, here 0, thread 1 passes, while a lost, repeated or swapped
    // value breaks that sender's count.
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
  // Gives message 2, accepted before the quit, time to arrive; the empty list shows it was dropped
  // too.
  run_for(50ms);
  EXPECT_TRUE(seen.messages.empty());
}

TEST(GtkMainWindow, QuitEndsTheLoopEvenWhenCalledBeforeItRuns) {
  FERNWALK_REQUIRE_DISPLAY();
  auto loop = GtkLoop::create();
  std::thread quitter([loop] { loop->quit(); });
  // Joined first, so the quit has certainly happened before run starts.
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
  // Declared before it is made so that the timer callback can capture it by reference and kill the
  // timer from inside its own tick.
  std::unique_ptr<GtkMainWindow> window;
  window = make_window(loop, seen, [&](std::uint32_t id) {
    seen.timers.push_back(id);
    if (id == 7 && seen.timers.size() == 3) window->kill_timer(7);
  });
  window->set_timer(7, 10);
  ASSERT_TRUE(run_until([&] { return seen.timers.size() == 3; }));
  window->set_timer(1, 20);
  window->set_timer(1, 60000);  // restarted: the 20 ms one is gone
  // Ten periods of the replaced 20 ms timer, so a survivor would add a 1 to the list, and a timer
  // 7 still running another 7.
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
  // GTK delivers the close request from the main loop, so the loop has to run before the count is
  // read.
  run_for(50ms);
  EXPECT_EQ(seen.closes, 1);
  EXPECT_TRUE(gtk_widget_get_visible(window->widget()));

  window->hide();
  EXPECT_FALSE(window->is_visible());
}

}  // namespace
}  // namespace fernwalk
