#include "shell/exit.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "bridge/app_context.h"
#include "foundation/clock.h"
#include "foundation/diagnostic_log.h"
#include "foundation/thread_name.h"
#include "shell/window_placement.h"
#include "tracking/game_process.h"

namespace fernwalk {

void start_exit_watchdog(std::uint32_t milliseconds) {
  try {
    std::thread([milliseconds] {
      name_this_thread("fw-exit-watch");
      sleep_ms(milliseconds);
      write_log("Exit took too long; ending now");
      std::_Exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread there is no watchdog; the exit goes on all the same.
  }
}

bool exit_app(ExitParts& parts, ExitKind kind) {
  const bool step_aside = kind == ExitKind::step_aside;
  AppContext& context = parts.context;
  AppState& state = context.state;
  if (!state.exiting.load()) {
    // Where the player left the window. Once the in-game view has been over the game, the window
    // reports the game's rectangle until the window system has moved it back, so the rectangle
    // from before the view opened stays.
    if (parts.main_window != nullptr) remember_window_rect(context, *parts.main_window);
    parts.close_game_view();
  }
  if (!begin_exit(state)) return false;

  parts.start_watchdog(step_aside ? quiet_exit_watchdog_ms : exit_watchdog_ms);

  for (std::thread* worker : parts.workers) {
    if (worker != nullptr && worker->joinable()) worker->join();
  }

  bool notice_due = false;
  {
    LockGuard lock(state.state_lock);
    const bool game_running = process_running(context.process_names(), game_client_image);
    // A copy that takes over finds the lines as they are and carries on with them.
    if (!step_aside) notice_due = !context.ini.cleanup_at_exit(game_running);
    save_settings(context.settings_file, context.settings);
  }

  parts.desktop.remove_tray_icon();
  if (notice_due && kind == ExitKind::by_user) parts.desktop.show_message(engine_ini_exit_notice);
  write_log("Exit");
  parts.desktop.quit_message_loop();
  return true;
}

}  // namespace fernwalk
