// The desktop seam: what portable code may ask of the windowing system. Each platform
// implements it (GTK/X11, Win32, headless no-op windows) and tests hand in fakes.
//
// It grows with the shell: window creation and styles, monitors and DPI, timers, posting app
// messages, the tray icon, global hot keys, key state, the foreground window, message boxes.
// For now it holds only the window queries that saving the settings needs.
#pragma once

#include <cstdint>
#include <string>

namespace fernwalk {

// A window's outer rectangle in screen pixels.
struct WindowRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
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

  // Posts one of the app messages (WM_TRAY ... WM_GAME_VIEW, or the system's close request
  // WM_CLOSE) to the window thread; callable from any thread, nothing waits for it.
  virtual bool post_message(std::uint32_t message, std::uintptr_t wparam) {
    (void)message;
    (void)wparam;
    return false;
  }

  // In or out of the topmost band without moving, sizing or activating the window.
  virtual void set_topmost(bool on) { (void)on; }
};

// The system's close request, posted by the page's "hide" command.
inline constexpr std::uint32_t WM_CLOSE = 0x0010;

}  // namespace fernwalk
