// The main window as the in-game view changes it, on Win32: its frame styles, layered alpha,
// place in the topmost band, placement record and stacking. It works on the main window's
// handle and owns nothing; the main window's own WM_SIZE handling fits its web view after every
// change of size or frame.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/overlay_desktop.h"

namespace fernwalk {

class Win32GameViewWindow : public GameViewWindow {
 public:
  explicit Win32GameViewWindow(HWND window) : window_(window) {}

  WindowId id() const override;
  bool decorated() const override;
  void set_decorated(bool on) override;
  void set_opacity(std::uint8_t alpha) override;
  void move_to(const WindowRect& rect) override;
  std::int32_t dpi() const override;
  Placement placement() const override;
  void set_placement(const WindowRect& normal, Show show) override;
  void place_behind(WindowId other) override;

 private:
  HWND window_;
};

// The DPI of `window`'s monitor: GetDpiForWindow, looked up at run time; 96 when the system
// does not have it.
std::int32_t window_dpi(HWND window);

}  // namespace fernwalk
