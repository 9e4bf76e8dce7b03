// The orderly exit: every loop is told to stop, the worker threads are joined, Engine.ini gets
// its exit step and the settings are saved, and the window loop ends. A watchdog ends the
// process if any of that hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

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
  AppContext& context;
  // Joined in this order when joinable (the tracker, then push-to-talk); each loop ends by
  // itself once `exiting` is set.
  std::vector<std::thread*> workers;
  std::function<void(std::uint32_t milliseconds)> start_watchdog = start_exit_watchdog;
  // Closes the in-game view if it is open.
  std::function<void()> close_game_view = [] {};
  std::function<void()> remove_tray_icon = [] {};
  // Tells the user that the lines stay in Engine.ini (a message box; headless programs print
  // it). Called without state_lock.
  std::function<void(std::string_view text)> show_notice = [](std::string_view) {};
  // Ends the window thread's loop.
  std::function<void()> end_message_loop = [] {};
};

// `interactive`: the user asked to exit, so the Engine.ini notice may be shown. `quiet`: another
// copy takes over at once, so Engine.ini is left alone and the watchdog is shorter. Runs on the
// window thread. Only the first call does anything; it returns true, later calls false.
bool exit_app(ExitParts& parts, bool interactive, bool quiet);

}  // namespace fernwalk
