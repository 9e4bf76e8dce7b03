/*
 * Turns the overlay's questions about monitors, other programs' windows, focus and hot keys into
 * GDK and X11 calls. Most window queries ask for a new description of the window, so one that
 * closed between two calls shows up as a failed lookup: false, a zero process or the fallback
 * monitor. Monitor rectangles start in GDK's logical pixels and are scaled to device pixels before
 * they are compared with X11 windows or returned. Hot keys and foreground changes travel the other
 * way, through one shared table of handlers that set_events fills.
 */
#include "platform/gtk/gtk_overlay_desktop.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "foundation/processes.h"
#include "platform/gtk/gtk_monitors.h"
#include "platform/gtk/gtk_minimap_window.h"

namespace fernwalk {

namespace {

// How long a foreground change may take the window manager before it counts as refused.
constexpr int foreground_wait_ms = 200;

MonitorInfo info_of(const GtkMonitorInfo& monitor) {
  const auto dpi = static_cast<std::int32_t>(monitor.dpi);
  // The integer division gives back GDK's scale factor: 192 dpi means 2, so a logical 1920 x 1080
  // monitor is returned as 3840 x 2160. The lower bound of 1 keeps a dpi under 96 from shrinking
  // the rectangles to nothing.
  const std::int32_t scale = std::max(1, dpi / 96);
  return MonitorInfo{device_pixels(monitor.geometry, scale), device_pixels(monitor.workarea, scale),
                     dpi};
}

MonitorInfo primary_of(const std::vector<GtkMonitorInfo>& monitors) {
  for (const GtkMonitorInfo& monitor : monitors) {
    if (monitor.primary) return info_of(monitor);
  }
  // Reached only when no entry is marked primary, which for a list from gtk_monitors means that it
  // is empty.
  return MonitorInfo{};
}

}  // namespace

// The two callbacks hold the handler table itself, not this object or a copy of the handlers, so
// they see whatever set_events last stored. They copy `events_` while the members are being
// initialised, so it must stay declared before `hot_keys_` and `foreground_watch_`.
GtkOverlayDesktop::GtkOverlayDesktop(std::shared_ptr<GtkLoop> loop,
                                     const WebKitBrowserHost& main_page, bool keys_follow_focus)
    : loop_(std::move(loop)),
      main_page_(main_page),
      keys_follow_focus_(keys_follow_focus),
      events_(std::make_shared<OverlayDesktopEvents>()),
      hot_keys_([events = events_](std::uint32_t id) {
        if (events->hot_key) events->hot_key(static_cast<std::int32_t>(id));
      }),
      foreground_watch_(std::make_unique<X11ActiveWindowWatch>([events = events_] {
        if (events->foreground_changed) events->foreground_changed();
      })) {}

GtkOverlayDesktop::~GtkOverlayDesktop() = default;

// Replaces the contents, not the pointer: a new table would leave the callbacks made in the
// constructor reading the old one.
void GtkOverlayDesktop::set_events(OverlayDesktopEvents events) { *events_ = std::move(events); }

std::unique_ptr<MinimapWindow> GtkOverlayDesktop::create_minimap_window(MinimapWindowFailure&) {
  // GTK aborts the program rather than fail to make a window, and WebKit makes its view even
  // when its processes fail later (that is reported as a failed load or a process failure).
  WebKitHostOptions page = main_page_.options();
  page.same_process_as = &main_page_;
  return std::make_unique<GtkMinimapWindow>(loop_, "Fernwalk mini-map", page);
}

MonitorInfo GtkOverlayDesktop::primary_monitor() { return primary_of(gtk_monitors()); }

MonitorInfo GtkOverlayDesktop::monitor_of(WindowId window, MonitorFallback fallback) {
  const std::vector<GtkMonitorInfo> monitors = gtk_monitors();
  X11TopLevel described;
  if (window == no_window || !x11_describe_window(window, described)) return primary_of(monitors);
  // The monitors' rectangles in X11's own (device) pixels, like the window's.
  std::vector<GtkMonitorInfo> scaled = monitors;
  // Only the geometry of these copies is scaled, as only it is compared with the window.
  for (GtkMonitorInfo& monitor : scaled) {
    monitor.geometry = device_pixels(monitor.geometry, static_cast<int>(monitor.dpi / 96));
  }
  const WindowRect& rect = described.outer;
  bool on_one = false;
  for (const GtkMonitorInfo& monitor : scaled) {
    const WindowRect& m = monitor.geometry;
    // Strict comparisons, so touching edges are no overlap: a window whose left edge is 1920 is
    // not on a monitor that spans 0 to 1920.
    if (rect.left < m.left + m.width && m.left < rect.left + rect.width &&
        rect.top < m.top + m.height && m.top < rect.top + rect.height) {
      on_one = true;
    }
  }
  if (!on_one && fallback == MonitorFallback::primary) return primary_of(monitors);
  const int index = monitor_nearest(scaled, rect);
  // Taken from the unscaled list, because info_of multiplies by the scale itself; an entry of
  // `scaled` would have its geometry multiplied twice. Both lists share one order, so the index
  // fits either.
  return index < 0 ? MonitorInfo{} : info_of(monitors[static_cast<std::size_t>(index)]);
}

std::vector<TopLevelWindow> GtkOverlayDesktop::top_level_windows() {
  std::vector<TopLevelWindow> windows;
  for (const X11TopLevel& window : x11_top_level_windows(window_owners_)) {
    // The server's answer takes precedence; otherwise a nonzero process id counts as the window's
    // own claim, and zero as unknown.
    const WindowProcessSource source = window.pid_from_server ? WindowProcessSource::system
                                       : window.pid != 0      ? WindowProcessSource::window
                                                              : WindowProcessSource::none;
    windows.push_back(TopLevelWindow{window.id, window.pid, window.outer, window.visible,
                                     window.minimized, window.keep_above, source,
                                     window.class_names});
  }
  return windows;
}

bool GtkOverlayDesktop::window_exists(WindowId window) {
  X11TopLevel described;
  return window != no_window && x11_describe_window(window, described);
}

bool GtkOverlayDesktop::window_minimized(WindowId window) {
  X11TopLevel described;
  return window != no_window && x11_describe_window(window, described) && described.minimized;
}

bool GtkOverlayDesktop::window_topmost(WindowId window) {
  X11TopLevel described;
  return window != no_window && x11_describe_window(window, described) && described.keep_above;
}

bool GtkOverlayDesktop::client_rect(WindowId window, WindowRect& rect) {
  X11TopLevel described;
  // On failure `rect` keeps what the caller had in it.
  if (window == no_window || !x11_describe_window(window, described)) return false;
  rect = described.client;
  return true;
}

WindowProcessId GtkOverlayDesktop::window_process(WindowId window) {
  X11TopLevel described;
  if (window == no_window || !x11_describe_window(window, described)) return 0;
  return described.pid;
}

WindowId GtkOverlayDesktop::root_owner(WindowId window) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  WindowId current = window;
  // Dialogs and menus name the window they belong to; a chain longer than this is a loop.
  for (int depth = 0; depth < 16 && current != no_window; ++depth) {
    Window owner = None;
    // The window may vanish at any moment, and Xlib's default handling of the resulting error ends
    // the program. With the trap the lookup just fails, and the walk stops at the last window
    // reached.
    gdk_x11_display_error_trap_push(gdk_display);
    const Status found = XGetTransientForHint(display, static_cast<Window>(current), &owner);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    // A hint that names the root window gives no particular owner, so the current window counts as
    // the top of the chain.
    if (found == 0 || owner == None || owner == DefaultRootWindow(display)) break;
    current = owner;
  }
  return current;
}

// WebKitGTK draws the page's drop-down lists and prompts in this process, so no other one counts.
bool GtkOverlayDesktop::is_own_window(WindowId window) {
  const WindowProcessId process = window_process(window);
  // Zero means that the process is unknown, which must not pass for a match.
  return process != 0 && process == current_process_id();
}

WindowProcessId GtkOverlayDesktop::first_process_named(std::string_view image_name) {
  return fernwalk::first_process_named(image_name);
}

std::string GtkOverlayDesktop::process_image_name(WindowProcessId process) {
  return fernwalk::process_image_name(process);
}

WindowId GtkOverlayDesktop::foreground_window() { return x11_active_window(); }

std::string_view GtkOverlayDesktop::focus_keeper_name() { return "the window manager"; }

// Blocks the window thread until the window is active or the wait runs out; true means the change
// was seen, not merely requested.
bool GtkOverlayDesktop::set_foreground_window(WindowId window) {
  if (window == no_window || !window_exists(window)) return false;
  x11_activate_window(window);
  return x11_wait_until_active(window, foreground_wait_ms);
}

bool GtkOverlayDesktop::register_hot_key(std::int32_t id, std::int32_t virtual_key,
                                         std::uint32_t modifiers, std::uint32_t& error) {
  // Checked before the cast to unsigned, which would turn -1 into 4294967295. The zero in `error`
  // sets this refusal apart from one reported by the key grab.
  if (virtual_key <= 0) {
    error = 0;
    return false;
  }
  return hot_keys_.add(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(virtual_key),
                       modifiers, error);
}

void GtkOverlayDesktop::unregister_hot_key(std::int32_t id) {
  // The same cast as in register_hot_key, so a negative id finds its entry again; the hot-key
  // callback casts it back for the handler.
  hot_keys_.remove(static_cast<std::uint32_t>(id));
}

}  // namespace fernwalk
