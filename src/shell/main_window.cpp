#include "shell/main_window.h"

#include <mutex>

#include "bridge/app_context.h"
#include "foundation/app_state.h"
#include "foundation/diagnostic_log.h"
#include "platform/desktop.h"

namespace fernwalk {
namespace {

void close_request(MainWindowActions& window) {
  AppContext& context = window.context;
  bool to_tray = false;
  {
    std::lock_guard lock(context.state.state_lock);
    to_tray = context.settings.CloseToTray;
  }
  if (to_tray) {
    window.hide_to_tray();
  } else {
    window.exit_app(true, false);
  }
}

// A newer copy asks this one to make way: it steps aside through its own queue, so the answer
// goes back before the exit starts.
std::intptr_t newer_copy(MainWindowActions& window, std::uintptr_t their_code) {
  if (their_code <= static_cast<std::uintptr_t>(version_code)) return 0;
  write_log("A newer copy was started; stepping aside");
  if (DesktopWindow* self = window.context.state.main_window.load()) {
    self->post_message(WM_STEP_ASIDE, 0);
  }
  return 1;
}

}  // namespace

std::intptr_t handle_app_message(MainWindowActions& window, std::uint32_t message,
                                 std::uintptr_t wparam) {
  switch (message) {
    case WM_CLOSE_REQUEST: close_request(window); return 0;
    case WM_EXIT_APP: window.exit_app(true, false); return 0;
    case WM_STEP_ASIDE: window.exit_app(false, true); return 0;
    case WM_SHOW_MAIN: window.show_main_window(); return 0;
    case WM_NEWER_COPY: return newer_copy(window, wparam);
    // The tray, the mini-map and the in-game view come with their windows.
    case WM_TRAY:
    case WM_OVERLAY_REFRESH:
    case WM_OVERLAY_TOGGLE:
    case WM_GAME_VIEW:
    default: return 0;
  }
}

}  // namespace fernwalk
