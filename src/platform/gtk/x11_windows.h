// Other programs' top-level windows on an X11 desktop, as an EWMH window manager publishes them:
// the managed windows (_NET_CLIENT_LIST) with their process, client area and state, the active
// window (_NET_ACTIVE_WINDOW) and a watch on its changes, and the requests a program may make
// of the window manager about them (activate, stack behind). Window thread only: they use GDK's
// X connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/desktop.h"

namespace fernwalk {

// An X window id; 0 for none.
using X11WindowId = std::uint64_t;

struct X11TopLevel {
  X11WindowId id = 0;
  // The owning process as the X server sees it (X-Resource), else the window's _NET_WM_PID; 0
  // when neither says.
  std::uint32_t pid = 0;
  // Whether the X server told `pid` (else it is the window's own _NET_WM_PID, or 0).
  bool pid_from_server = false;
  // WM_CLASS: the instance name and the class name, as set.
  std::vector<std::string> class_names;
  // The client area in root (screen) coordinates, inside the window manager's frame.
  WindowRect client;
  // The outer rectangle, the frame's extents (_NET_FRAME_EXTENTS) included.
  WindowRect outer;
  // Mapped and not minimised.
  bool visible = false;
  // Minimised: _NET_WM_STATE_HIDDEN, or the ICCCM iconic state.
  bool minimized = false;
  // _NET_WM_STATE_ABOVE.
  bool keep_above = false;
};

// The processes behind the managed windows as the X server told them, kept by whoever reads the
// list for as long as it uses GDK's X connection: a window's owner never changes, and the list
// is read often (the mini-map looks for the game's window at every refresh), so each window is
// asked about once. Only the windows of the latest read are kept, so it never grows; a kept
// owner that no longer runs is asked about again, as the server may give its window's id to
// another program's window.
struct X11WindowOwners {
  std::unordered_map<X11WindowId, std::uint32_t> known;
};

// The managed top-level windows in the window manager's order (oldest first); where it publishes
// no list, those that carry WM_STATE (at the top or inside their frames), bottom of the stack
// first; empty without a window manager. Their owners come from `owners` where known, which is left
// holding exactly the listed windows whose owner the server told.
std::vector<X11TopLevel> x11_top_level_windows(X11WindowOwners& owners);

// One window's description; false when it no longer exists.
bool x11_describe_window(X11WindowId id, X11TopLevel& window);

// The window manager's active window; 0 for none (or no EWMH window manager).
X11WindowId x11_active_window();

// Asks the window manager to activate `id` (raise it and give it the focus), as a pager does:
// window managers honour such requests even from a program that is not in front.
void x11_activate_window(X11WindowId id);

// Waits up to `milliseconds` for the window manager to make `id` the active window, as the
// system's own foreground change is immediate where window managers take a moment. True once it
// is; false at once without an EWMH window manager.
bool x11_wait_until_active(X11WindowId id, int milliseconds);

// Asks the window manager to stack `id` directly below `sibling`, without activating either.
void x11_stack_below(X11WindowId id, X11WindowId sibling);

// The X window id of a realised GTK window (GtkWidget*); 0 when it has none yet.
X11WindowId x11_window_of(void* gtk_widget);

// Calls `changed` on the window thread whenever the active window changes (a PropertyNotify of
// _NET_ACTIVE_WINDOW on the root window), until it is destroyed.
class X11ActiveWindowWatch {
 public:
  explicit X11ActiveWindowWatch(std::function<void()> changed);
  ~X11ActiveWindowWatch();
  X11ActiveWindowWatch(const X11ActiveWindowWatch&) = delete;
  X11ActiveWindowWatch& operator=(const X11ActiveWindowWatch&) = delete;

 private:
  struct Filter;
  std::function<void()> changed_;
  unsigned long atom_ = 0;
};

}  // namespace fernwalk
