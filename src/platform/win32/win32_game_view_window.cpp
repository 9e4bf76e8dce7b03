#include "platform/win32/win32_game_view_window.h"

namespace fernwalk {
namespace {

// The frame of a normal window: caption and border, system menu, sizing frame, the minimise and
// maximise boxes. Without it the window is a bare popup.
constexpr LONG_PTR frame_styles =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

void apply_frame_change(HWND window) {
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

WindowId Win32GameViewWindow::id() const {
  return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window_));
}

bool Win32GameViewWindow::decorated() const {
  return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

void Win32GameViewWindow::set_decorated(bool on) {
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  // A framed window is not maximised or minimised by its style alone: those states belong to the
  // placement, which the in-game view saves and restores itself.
  const LONG_PTR wanted = on ? (style & ~WS_POPUP) | frame_styles
                             : (style & ~(frame_styles | WS_MINIMIZE | WS_MAXIMIZE)) | WS_POPUP;
  if (wanted == style) return;
  SetWindowLongPtrW(window_, GWL_STYLE, wanted);
  apply_frame_change(window_);
}

void Win32GameViewWindow::set_opacity(std::uint8_t alpha) {
  const LONG_PTR extended = GetWindowLongPtrW(window_, GWL_EXSTYLE);
  const bool layered = (extended & WS_EX_LAYERED) != 0;
  if (alpha == 255) {
    // Fully opaque: no layered window at all, which the system draws faster.
    if (layered) SetWindowLongPtrW(window_, GWL_EXSTYLE, extended & ~WS_EX_LAYERED);
    return;
  }
  if (!layered) SetWindowLongPtrW(window_, GWL_EXSTYLE, extended | WS_EX_LAYERED);
  SetLayeredWindowAttributes(window_, 0, alpha, LWA_ALPHA);
}

void Win32GameViewWindow::move_to(const WindowRect& rect) {
  SetWindowPos(window_, HWND_TOPMOST, rect.left, rect.top, rect.width, rect.height,
               SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

std::int32_t Win32GameViewWindow::dpi() const { return window_dpi(window_); }

GameViewWindow::Placement Win32GameViewWindow::placement() const {
  WINDOWPLACEMENT record{};
  record.length = sizeof(record);
  Placement placement;
  if (!GetWindowPlacement(window_, &record)) return placement;
  // The normal position is in workspace coordinates; on the primary monitor without a task bar
  // at the top or left they are screen coordinates, which the saved settings keep.
  const RECT& normal = record.rcNormalPosition;
  placement.normal = {normal.left, normal.top, normal.right - normal.left,
                      normal.bottom - normal.top};
  if (record.showCmd == SW_SHOWMINIMIZED || record.showCmd == SW_MINIMIZE ||
      record.showCmd == SW_SHOWMINNOACTIVE) {
    placement.shown = Shown::minimized;
  } else if (record.showCmd == SW_SHOWMAXIMIZED) {
    placement.shown = Shown::maximized;
  }
  // A hidden window reports SW_SHOWNORMAL even when it was maximised: its style still says so.
  if (placement.shown == Shown::normal && (GetWindowLongPtrW(window_, GWL_STYLE) & WS_MAXIMIZE)) {
    placement.shown = Shown::maximized;
  }
  return placement;
}

void Win32GameViewWindow::set_placement(const WindowRect& normal, Show show) {
  WINDOWPLACEMENT record{};
  record.length = sizeof(record);
  GetWindowPlacement(window_, &record);
  record.flags = 0;
  record.rcNormalPosition = {normal.left, normal.top, normal.left + normal.width,
                             normal.top + normal.height};
  switch (show) {
    case Show::hidden: record.showCmd = SW_HIDE; break;
    case Show::minimized_quietly: record.showCmd = SW_SHOWMINNOACTIVE; break;
    case Show::maximized: record.showCmd = SW_SHOWMAXIMIZED; break;
    case Show::normal_quietly: record.showCmd = SW_SHOWNOACTIVATE; break;
  }
  SetWindowPlacement(window_, &record);
}

void Win32GameViewWindow::place_behind(WindowId other) {
  SetWindowPos(window_, reinterpret_cast<HWND>(static_cast<std::uintptr_t>(other)), 0, 0, 0, 0,
               SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

std::int32_t window_dpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi == nullptr) return 96;
  const UINT dpi = get_dpi(window);
  return dpi == 0 ? 96 : static_cast<std::int32_t>(dpi);
}

}  // namespace fernwalk
