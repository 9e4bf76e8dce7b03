// The overlay's part of the desktop seam on Win32:
//   monitors                MonitorFromWindow/MonitorFromPoint, GetMonitorInfoW, the effective
//                           DPI from shcore's GetDpiForMonitor (looked up; 96 without it)
//   other programs' windows EnumWindows, GetWindowRect, IsWindowVisible, IsIconic, WS_EX_TOPMOST
//   processes               foundation's processes (Toolhelp, QueryFullProcessImageNameW)
//   hot keys                RegisterHotKey on the main window; WM_HOTKEY reaches the main
//                           window's procedure, which hands it to handle_overlay_message
//   foreground changes      an out-of-context WinEvent hook, and a poll of GetForegroundWindow
//                           every 250 ms because some systems (wine) never call the hook; each
//                           change is reported once, whichever sees it first
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/overlay_desktop.h"
#include "platform/win32/win32_minimap_window.h"

namespace fernwalk {

class Win32OverlayDesktop : public OverlayDesktop {
 public:
  // `main_window` receives the hot keys. Window thread only (the main window's thread), as is
  // everything below; at most one lives at a time.
  Win32OverlayDesktop(HINSTANCE instance, HWND main_window, MinimapBrowsers browsers);
  ~Win32OverlayDesktop() override;
  Win32OverlayDesktop(const Win32OverlayDesktop&) = delete;
  Win32OverlayDesktop& operator=(const Win32OverlayDesktop&) = delete;

  // The main window's procedure offers every message here first; true when it was the overlay's
  // (a hot key registered here), which then needs nothing more than the answer 0.
  bool handle_overlay_message(UINT message, WPARAM wparam, LPARAM lparam);

  void set_events(OverlayDesktopEvents events) override;
  std::unique_ptr<MinimapWindow> create_minimap_window(MinimapWindowFailure& failure) override;

  MonitorInfo primary_monitor() override;
  MonitorInfo monitor_of(WindowId window, MonitorFallback fallback) override;

  std::vector<TopLevelWindow> top_level_windows() override;
  bool window_exists(WindowId window) override;
  bool window_minimized(WindowId window) override;
  bool window_topmost(WindowId window) override;
  bool client_rect(WindowId window, WindowRect& rect) override;
  WindowProcessId window_process(WindowId window) override;
  WindowId root_owner(WindowId window) override;
  bool is_own_window(WindowId window) override;

  WindowProcessId first_process_named(std::string_view image_name) override;
  std::string process_image_name(WindowProcessId process) override;

  WindowId foreground_window() override;
  bool set_foreground_window(WindowId window) override;
  std::string_view focus_keeper_name() override;
  // The system's key state and hot keys see every key, whatever window is in front.
  bool keys_follow_focus() override { return false; }

  bool register_hot_key(std::int32_t id, std::int32_t virtual_key, std::uint32_t modifiers,
                        std::uint32_t& error) override;
  void unregister_hot_key(std::int32_t id) override;

 private:
  static void CALLBACK foreground_hook(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                       LONG child, DWORD thread, DWORD time);
  static void CALLBACK foreground_poll(HWND window, UINT message, UINT_PTR id, DWORD time);
  void check_foreground();

  HINSTANCE instance_;
  HWND main_window_;
  MinimapBrowsers browsers_;
  OverlayDesktopEvents events_;
  std::set<std::int32_t> hot_keys_;
  HWINEVENTHOOK hook_ = nullptr;
  UINT_PTR poll_timer_ = 0;
  HWND last_foreground_ = nullptr;
};

}  // namespace fernwalk
