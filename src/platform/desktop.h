// The desktop seam: what portable code may ask of the windowing system. Each platform
// implements it (GTK/X11, Win32, headless no-op windows) and tests hand in fakes.
//
// The backend turns the system's own events (close request, size, activation, timer, tray
// click, end of session) into calls of the program's one handler of app messages; see
// shell/main_window.h. What the mini-map and the in-game view need besides (monitors, window
// shapes, hot keys, key state, the foreground window) is in overlay_desktop.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fernwalk {

// A window's outer rectangle in screen pixels.
struct WindowRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// A top-level window owned by the window thread. Other threads may only query it.
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;

  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  // False when the system cannot tell where the window is; `rect` is then left alone.
  virtual bool screen_rect(WindowRect& rect) const = 0;

  // Posts one of the app messages of foundation/window_messages.h (WM_TRAY ... WM_GAME_VIEW, or the
  // system's close request WM_CLOSE_REQUEST) to the window thread; callable from any thread,
  // nothing waits for it. False when it could not be posted (the loop has ended).
  virtual bool post_message(std::uint32_t message, std::uintptr_t wparam) = 0;

  // In or out of the topmost band without moving, sizing or activating the window.
  virtual void set_topmost(bool on) = 0;

  // Window thread only from here on.
  // Shows the window as it was (not minimised, not activated when `activate` is false).
  virtual void show(bool activate) = 0;
  virtual void hide() = 0;
  // Out of the minimised state, back to its normal or maximised size.
  virtual void restore() = 0;
  // Into the minimised state, as the title bar's button puts it there.
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  // Raises the window and gives it the keyboard focus, as far as the system lets a program.
  virtual void bring_to_front() = 0;
  // Starts (or restarts) timer `id`: after `milliseconds`, and every `milliseconds` after that
  // until it is killed, the window's handler gets a timer event with `id`.
  virtual void set_timer(std::uint32_t id, std::uint32_t milliseconds) = 0;
  virtual void kill_timer(std::uint32_t id) = 0;
};

// The items of the tray icon's menu: a command id and its label, or a separator (id 0).
struct TrayMenuItem {
  std::uint32_t command = 0;
  std::string label;
};

// Whether something shows the tray icon. Without a tray host a window hidden to the tray has no
// icon to bring it back; `absent_because` says why, in words for the log.
struct TrayHost {
  bool present = false;
  std::string absent_because;
};

// The windowing system around the program's windows: the window thread's message loop, the
// tray icon, message boxes and the shell's "open". Window thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Ends the window thread's message loop once the message that runs now is handled.
  virtual void quit_message_loop() = 0;
  // Removes the tray icon, when there is one.
  virtual void remove_tray_icon() = 0;
  // Whether the tray icon is shown now, as far as the system has told the backend so far.
  virtual TrayHost tray_host() const = 0;
  // Shows `text` to the user (a message box titled "Fernwalk") and returns once it is closed.
  virtual void show_message(std::string_view text) = 0;
  // Opens `folder` in the system's file manager; nothing waits for it.
  virtual void open_folder(const std::string& folder) = 0;
  // Opens a web address in the user's default browser; nothing waits for it.
  virtual void open_address(const std::string& address) = 0;
  // Shows the tray hint, once: a balloon or desktop notification with `title` and `text`. Never
  // blocks; without a notification service the text is only logged.
  virtual void show_tray_hint(std::string_view title, std::string_view text) = 0;
};

}  // namespace fernwalk
