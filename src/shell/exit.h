// The orderly exit: every loop is told to stop, the worker threads are joined, Engine.ini gets
// its exit step and the settings are saved, and the window loop ends. A watchdog ends the
// process if any of that hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace fernwalk {

struct AppContext;

inline constexpr std::uint32_t exit_watchdog_ms = 6000;
// When another copy takes over, it is waiting for this one.
inline constexpr std::uint32_t quiet_exit_watchdog_ms = 3000;

inline constexpr std::string_view engine_ini_exit_notice =
    "The game is running, so the log setting stays in Engine.ini for now. It is removed the next "
    "time you exit Fernwalk while the game is closed.";

// Starts a detached thread that sleeps `milliseconds`, then logs "Exit took too long; ending
// now" and ends the process with exit code 0.
void start_exit_watchdog(std::uint32_t milliseconds);

// The pieces of the program that the exit reaches. The platform's program fills it once; tests
// hand in their own.
struct ExitParts {
  ExitParts(AppContext& context, std::vector<std::thread*> workers, Desktop& desktop,
            std::function<void()> close_game_view)
      : context(context),
        workers(std::move(workers)),
        desktop(desktop),
        close_game_view(std::move(close_game_view)) {}

  AppContext& context;
  // Joined in this order when joinable (the tracker, then push-to-talk); each loop ends by
  // itself once `exiting` is set.
  std::vector<std::thread*> workers;
  // Removes the tray icon, shows the Engine.ini notice (called without state_lock) and ends
  // the window thread's loop.
  Desktop& desktop;
  // Closes the in-game view if it is open.
  std::function<void()> close_game_view;
  // The main window, whose rectangle the exit remembers; none in a program without one.
  DesktopWindow* main_window = nullptr;
  // The real watchdog unless a test replaces it with one that only records.
  std::function<void(std::uint32_t milliseconds)> start_watchdog = start_exit_watchdog;
};

// Why the program ends, which decides what the exit may do.
enum class ExitKind {
  // The user asked (tray, page, window): the Engine.ini notice may be shown.
  by_user,
  // Nobody is there to read a notice: the session ends, or the process was told to stop.
  unattended,
  // Another copy takes over at once: Engine.ini is left as it is for that copy, and the
  // watchdog is shorter because that copy is waiting.
  step_aside,
};

// Runs on the window thread. Only the first call does anything; it returns true, later calls
// false.
bool exit_app(ExitParts& parts, ExitKind kind);

}  // namespace fernwalk
