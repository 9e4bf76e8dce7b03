// The overlay's part of the desktop seam: what the mini-map, the in-game view, their hot keys
// and the push-to-talk watcher ask of the windowing system. Each windowed platform implements
// it (GTK/X11, Win32); tests hand in fakes. The decisions live in overlay/; a backend only
// carries them out.
//
// Windows other than our own are named by WindowId, an opaque number the backend chooses (an X11
// window id, an HWND's value); 0 is no window. Rectangles, shapes and sizes are in the
// monitor's device pixels (the decisions scale by the monitor's DPI themselves), so a backend
// whose toolkit counts in scaled units (GTK with a scale factor above 1) converts at its edge.
// Everything here runs on the window thread, except KeyState.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace fernwalk {

class BrowserHost;  // platform/webhost.h

using WindowId = std::uint64_t;
inline constexpr WindowId no_window = 0;

// A process id as the processes seam (foundation/processes.h) counts them.
using WindowProcessId = std::uint32_t;

// One rounded rectangle of a window's shape, in pixels of the window (0, 0 is its top left
// corner): it covers x from left up to but not including right, y from top up to but not
// including bottom, with corners rounded by a quarter ellipse of `radius` in both directions
// (0: square). Windows' rounded-region call leaves out the right and bottom edge it is given,
// so the Win32 backend hands it right + 1 and bottom + 1 with an ellipse of 2 x radius.
struct RoundedRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t radius = 0;

  friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

// A monitor: its full rectangle, its work area (without panels and task bars) and its DPI
// (Windows: the effective DPI, 96 when the system cannot tell; Linux: the scale factor x 96).
struct MonitorInfo {
  WindowRect full;
  WindowRect work;
  std::int32_t dpi = 96;
};

// Which monitor monitor_of answers for a window that lies on none (or for no_window).
enum class MonitorFallback { primary, nearest };

// Who said which process a window belongs to: the windowing system's own record of the
// connection that made it (Win32; X11 with the X-Resource extension), or only the window itself
// (X11's _NET_WM_PID, which a program in a PID namespace of its own, Proton under Flatpak Steam,
// gives in that namespace's numbers); `none` when neither told.
enum class WindowProcessSource { system, window, none };

// A top-level window of any program, as listed by top_level_windows.
struct TopLevelWindow {
  WindowId id = no_window;
  WindowProcessId process = 0;
  WindowRect rect;  // the outer rectangle
  bool visible = false;
  bool minimized = false;
  bool topmost = false;
  WindowProcessSource process_source = WindowProcessSource::system;
  // The window's class names (X11's WM_CLASS instance and class; wine sets both from the .exe's
  // name); empty where the system has none to compare.
  std::vector<std::string> class_names;
};

// The mini-map window: undecorated, always above other windows (topmost, keep-above), without a
// task-bar or pager entry, never focused (clicks do not activate it), transparent wherever its
// shape and its page draw nothing, and closed by nobody but the program. It holds a web view
// with a transparent background which always fills it. Created hidden.
class MinimapWindow {
 public:
  virtual ~MinimapWindow() = default;

  virtual WindowId id() const = 0;
  // The web view inside it. It lives as long as the window.
  virtual BrowserHost& browser() = 0;

  // Moves and sizes the window to `rect`, raises it above the other topmost windows and shows
  // it without activating it. Called again while shown, it only re-asserts all of that.
  virtual void show_at(const WindowRect& rect) = 0;
  virtual void hide() = 0;
  // The outer rectangle; false when the system cannot tell.
  virtual bool screen_rect(WindowRect& rect) const = 0;
  // The window's visible part becomes the union of `shapes` (an empty list: nothing is visible).
  // Clicks outside the shapes go to whatever window lies below (on X11 the input shape follows
  // the same rectangles).
  virtual void set_shape(const std::vector<RoundedRect>& shapes) = 0;
};

// Why create_minimap_window failed.
struct MinimapWindowFailure {
  enum class Kind { window, web_view };
  Kind kind = Kind::window;
  // Kind::window: the system's error code.
  std::uint32_t system_error = 0;
  // Kind::web_view: the web-view library's error text (the window made for it is gone again).
  std::string text;
};

// The main window as the in-game view changes it. The backend implements it beside
// DesktopWindow on the same window. After any change of size or frame, the backend fits the web
// view to the new client area itself.
class GameViewWindow {
 public:
  virtual ~GameViewWindow() = default;

  virtual WindowId id() const = 0;

  // With a title bar, border and the system's sizing frame (true), or without any (false).
  virtual bool decorated() const = 0;
  virtual void set_decorated(bool on) = 0;
  // 255: fully opaque, which also drops the window's translucent (layered) state; less lets
  // the windows behind show through.
  virtual void set_opacity(std::uint8_t alpha) = 0;
  // Moves and sizes the window (frame included) to `rect` in the topmost band, without
  // activating it.
  virtual void move_to(const WindowRect& rect) = 0;
  // The window's DPI (the DPI of its monitor).
  virtual std::int32_t dpi() const = 0;

  // Where the window goes when it is neither minimised nor maximised, and its state as the
  // system keeps it (hidden windows keep theirs: a window hidden while maximised reports
  // maximized).
  enum class Shown { normal, minimized, maximized };
  struct Placement {
    WindowRect normal;
    Shown shown = Shown::normal;
  };
  virtual Placement placement() const = 0;
  // How set_placement leaves the window: hidden (placement stored for the next showing), shown
  // minimised or normal without being activated, or shown maximised.
  enum class Show { hidden, minimized_quietly, maximized, normal_quietly };
  virtual void set_placement(const WindowRect& normal, Show show) = 0;

  // Puts the window directly behind `other` in the stacking order, without activating it.
  virtual void place_behind(WindowId other) = 0;
};

// A hot key's modifiers, as Windows numbers them; a backend that has no "no repeat" of its own
// drops the repeats itself.
inline constexpr std::uint32_t hot_key_control = 0x0002;
inline constexpr std::uint32_t hot_key_shift = 0x0004;
inline constexpr std::uint32_t hot_key_no_repeat = 0x4000;

// What the backend reports, on the window thread.
struct OverlayDesktopEvents {
  // A registered hot key was pressed: its id as given to register_hot_key.
  std::function<void(std::int32_t id)> hot_key;
  // Another window came to the front (the foreground window changed).
  std::function<void()> foreground_changed;
};

class OverlayDesktop {
 public:
  virtual ~OverlayDesktop() = default;

  // Where hot keys and foreground changes go; set once, before anything is registered.
  virtual void set_events(OverlayDesktopEvents events) = 0;

  // Makes the mini-map window with its web view, hidden. Null with `failure` filled when
  // either could not be made.
  virtual std::unique_ptr<MinimapWindow> create_minimap_window(MinimapWindowFailure& failure) = 0;

  // ---- Monitors ----
  virtual MonitorInfo primary_monitor() = 0;
  // The monitor that holds most of `window`; `fallback` when it lies on none or is no_window.
  virtual MonitorInfo monitor_of(WindowId window, MonitorFallback fallback) = 0;

  // ---- Windows of any program ----
  // The top-level windows, in the system's order (top of the stacking order first on Windows).
  virtual std::vector<TopLevelWindow> top_level_windows() = 0;
  virtual bool window_exists(WindowId window) = 0;
  virtual bool window_minimized(WindowId window) = 0;
  virtual bool window_topmost(WindowId window) = 0;
  // The window's client area (inside its frame) in screen pixels; false when it cannot be read.
  virtual bool client_rect(WindowId window, WindowRect& rect) = 0;
  // The process that owns the window; 0 when unknown.
  virtual WindowProcessId window_process(WindowId window) = 0;
  // The window at the root of the window's chain of owners (itself when it has no owner).
  virtual WindowId root_owner(WindowId window) = 0;
  // The window is one of Fernwalk's own: it belongs to this process, or to a process the web view
  // runs for the page (WebView2's browser processes draw the page's drop-down lists and
  // prompts). Only the backend knows which processes those are.
  virtual bool is_own_window(WindowId window) = 0;

  // ---- Processes (image names as the processes seam reports them) ----
  // The first process named `image_name` (compared case-insensitively) in the system's order; 0
  // when none runs.
  virtual WindowProcessId first_process_named(std::string_view image_name) = 0;
  // The process's image name; empty when it cannot be read.
  virtual std::string process_image_name(WindowProcessId process) = 0;

  // ---- The foreground window ----
  // The window that has the user's input now; no_window when there is none.
  virtual WindowId foreground_window() = 0;
  // Brings `window` to the front with the input focus, as far as the system lets a program;
  // false when it refused.
  virtual bool set_foreground_window(WindowId window) = 0;
  // What decides which window has the focus, as a log line names it when it refused: "Windows",
  // "the window manager".
  virtual std::string_view focus_keeper_name() = 0;
  // Keys reach the program only while one of the windows it can see has the focus: under
  // XWayland, a native Wayland window in front hides every key (hot keys and key state alike),
  // and the foreground window is then no_window.
  virtual bool keys_follow_focus() = 0;

  // ---- Global hot keys, on the main window ----
  // `virtual_key` with `modifiers` (hot_key_*). False with the system's error code in `error`
  // when the key cannot be had (another program holds it).
  virtual bool register_hot_key(std::int32_t id, std::int32_t virtual_key, std::uint32_t modifiers,
                                std::uint32_t& error) = 0;
  virtual void unregister_hot_key(std::int32_t id) = 0;
};

// Whether a key or mouse button is down now, whatever window has the focus: the asynchronous
// key state. Keys are Windows virtual-key codes (1 to 255; 1, 2, 4, 5, 6 are the left, right,
// middle and the two extra mouse buttons), mapped by the backend to its own. Callable from any
// thread; it never waits for the window thread.
class KeyState {
 public:
  virtual ~KeyState() = default;
  virtual bool is_down(std::int32_t virtual_key) = 0;
};

}  // namespace fernwalk
