// The overlay's part of the desktop seam on GTK 3 under X11 with an EWMH window manager:
//   top-level windows       _NET_CLIENT_LIST, with _NET_WM_PID, _NET_FRAME_EXTENTS and
//                           _NET_WM_STATE (hidden = minimised, above = topmost)
//   root owner              the WM_TRANSIENT_FOR chain
//   foreground window       _NET_ACTIVE_WINDOW; its changes are PropertyNotify events on the root
//   bring to the front      a _NET_ACTIVE_WINDOW request with a pager's source indication
//   hot keys                passive key grabs on the root window (x11_keys.h)
//   monitors                GdkMonitor geometry and work area, scale factor x 96 as the DPI
//   processes               foundation's processes (/proc)
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/webkit_host.h"
#include "platform/gtk/x11_keys.h"
#include "platform/gtk/x11_windows.h"
#include "platform/overlay_desktop.h"

namespace fernwalk {

class GtkOverlayDesktop : public OverlayDesktop {
 public:
  // Window thread only (after init_gtk). The mini-map's web view is made like `main_page`'s,
  // which outlives it: the same data folder (one WebKit context), the same drawing and the same
  // web process, so the mini-map costs no second web process and is never composited where the
  // main page is drawn by the processor. `keys_follow_focus`: the display is XWayland's (see
  // OverlayDesktop::keys_follow_focus).
  GtkOverlayDesktop(std::shared_ptr<GtkLoop> loop, const WebKitBrowserHost& main_page,
                    bool keys_follow_focus);
  ~GtkOverlayDesktop() override;
  GtkOverlayDesktop(const GtkOverlayDesktop&) = delete;
  GtkOverlayDesktop& operator=(const GtkOverlayDesktop&) = delete;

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
  bool keys_follow_focus() override { return keys_follow_focus_; }

  bool register_hot_key(std::int32_t id, std::int32_t virtual_key, std::uint32_t modifiers,
                        std::uint32_t& error) override;
  void unregister_hot_key(std::int32_t id) override;

 private:
  std::shared_ptr<GtkLoop> loop_;
  const WebKitBrowserHost& main_page_;
  bool keys_follow_focus_;
  std::shared_ptr<OverlayDesktopEvents> events_;
  X11HotKeys hot_keys_;
  std::unique_ptr<X11ActiveWindowWatch> foreground_watch_;
  X11WindowOwners window_owners_;
};

}  // namespace fernwalk
