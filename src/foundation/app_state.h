// The process-wide state that Fernwalk's threads share: one recursive lock, the atomic flags,
// the handles of the windows and web views, the program constants and the main window's
// private messages. Nothing else is shared between threads.
//
// Everything here lives from static initialisation to the end of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/build_config.h"

namespace fernwalk {

class WebHost;        // platform/webhost.h
class DesktopWindow;  // platform/desktop.h

// ---- Program constants -------------------------------------------------------------------

inline constexpr const char* program_version = build::version;

// major * 10000 + minor * 100 + patch, read from a "major.minor.patch" text at compile time.
constexpr int version_code_of(const char* text) {
  int parts[3] = {0, 0, 0};
  int index = 0;
  for (const char* p = text; *p != '\0' && index < 3; ++p) {
    if (*p == '.') {
      ++index;
    } else if (*p >= '0' && *p <= '9') {
      parts[index] = parts[index] * 10 + (*p - '0');
    } else {
      break;
    }
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

inline constexpr int version_code = version_code_of(build::version);

// The companion site's origin followed by "/".
inline constexpr const char* site_base_url = build::site_url;

// ---- Window messages of the main window ------------------------------------------------------
// The numbers are shared with other copies of the program (older and newer), so they are the
// same on every platform.

inline constexpr std::uint32_t app_message_base = 0x8000;  // the system's WM_APP

inline constexpr std::uint32_t WM_TRAY = app_message_base + 10;
inline constexpr std::uint32_t WM_SHOW_MAIN = app_message_base + 11;
inline constexpr std::uint32_t WM_EXIT_APP = app_message_base + 12;
inline constexpr std::uint32_t WM_STEP_ASIDE = app_message_base + 13;
inline constexpr std::uint32_t WM_OVERLAY_REFRESH = app_message_base + 14;
inline constexpr std::uint32_t WM_OVERLAY_TOGGLE = app_message_base + 15;
inline constexpr std::uint32_t WM_NEWER_COPY = app_message_base + 16;
inline constexpr std::uint32_t WM_GAME_VIEW = app_message_base + 17;

// The system's close request (WM_CLOSE on Windows), posted by the page's "hide" command. Named
// apart because <windows.h> defines WM_CLOSE as a macro.
inline constexpr std::uint32_t WM_CLOSE_REQUEST = 0x0010;

// ---- The lock ------------------------------------------------------------------------------
// Guards Settings, the Session, the IniManager and the tracker's game flags. Never held while
// a message box shows, the game log is read or a thread sleeps; nothing else is locked under it.

struct AppState {
  std::recursive_mutex state_lock;

  // ---- Atomic flags (readable and writable from any thread without the lock) ----
  std::atomic<bool> exiting{false};
  std::atomic<bool> page_ready{false};
  std::atomic<bool> offline_shown{false};
  std::atomic<bool> background_updates{false};
  std::atomic<bool> window_visible{false};
  std::atomic<bool> snapshot_wanted{false};
  std::atomic<bool> update_running{false};
  std::atomic<bool> recovered_start{false};

  // Written under state_lock, read without it where a single value is enough.
  std::atomic<bool> gameRunning{false};
  // The tracker's other game flags: read and written only under state_lock.
  bool otherBuildRunning = false;
  bool logExists = false;
  bool catchingUp = false;

  std::atomic<bool> overlay_ready{false};
  std::atomic<bool> overlay_shown{false};
  std::atomic<bool> overlay_hidden_by_key{false};
  std::atomic<std::int32_t> overlay_problem{0};  // 0..3
  std::atomic<std::uint64_t> preview_until{0};   // millisecond tick count
  std::atomic<bool> overlay_just_shown{false};
  std::atomic<bool> overlay_reload{false};
  // Set when the mini-map's corner, size or key changed: its next showing rebuilds the window
  // region and sends a new "layout" message.
  std::atomic<bool> overlay_geometry_stale{false};
  std::atomic<bool> game_view_open{false};
  std::atomic<std::int32_t> game_view_problem{0};  // 0 or 1

  std::atomic<std::int32_t> ptt_key{5};  // virtual-key code, 1..255
  std::atomic<bool> ptt_enabled{false};
  // Whether the main page's web view has WebRTC, which voice chat needs: web_rtc_unknown until
  // the web view has said, then web_rtc_absent or web_rtc_present.
  std::atomic<std::int32_t> web_rtc{-1};

  // ---- Handles (set on the window thread; other threads only test them before posting) ----
  std::atomic<DesktopWindow*> main_window{nullptr};
  std::atomic<WebHost*> main_web_view{nullptr};
  std::atomic<DesktopWindow*> overlay_window{nullptr};
  std::atomic<WebHost*> overlay_web_view{nullptr};
};

inline constexpr std::int32_t web_rtc_unknown = -1;
inline constexpr std::int32_t web_rtc_absent = 0;
inline constexpr std::int32_t web_rtc_present = 1;

// The one instance. Tests that need a fresh state construct their own AppState and pass it in
// where a function takes one; production code uses this.
AppState& app_state();

// Sets `exiting` and reports whether this caller was the first: only that caller goes on with
// the exit.
inline bool begin_exit(AppState& state) { return !state.exiting.exchange(true); }

}  // namespace fernwalk
