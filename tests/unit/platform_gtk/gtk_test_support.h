// What the GTK backend's tests share: GTK started once per test program (the test is skipped
// without a display), and a way to run the window thread's events until something happened.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/gtk/gtk_desktop.h"

namespace fernwalk::testing {

// True when GTK is ready on this thread; the reason otherwise.
inline bool gtk_ready(std::string& why) {
  static std::string error;
  static const bool ready = init_gtk(error);
  why = error;
  return ready;
}

#define FERNWALK_REQUIRE_DISPLAY()                                         \
  do {                                                                     \
    std::string why_not;                                                   \
    if (!::fernwalk::testing::gtk_ready(why_not)) GTEST_SKIP() << why_not; \
  } while (false)

// Runs the default main context until `done` holds or `limit` passes; false on time-out.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A tick that wakes the loop, so the deadline is looked at even when nothing happens.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

// Runs the default main context for `span`, whatever happens.
inline void run_for(std::chrono::milliseconds span) {
  run_until([] { return false; }, span);
}

}  // namespace fernwalk::testing
