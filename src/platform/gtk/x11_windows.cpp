#include "platform/gtk/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace fernwalk {

namespace {

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

Atom atom(const char* name) {
  return gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), name);
}

// A property of 32-bit items (CARDINAL, WINDOW, ATOM: Xlib hands them back as longs).
std::vector<unsigned long> long_property(Window window, const char* name, Atom type) {
  std::vector<unsigned long> values;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(x_display(), window, atom(name), 0, 1L << 16, False, type,
                                        &actual_type, &format, &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (status == Success && data != nullptr && format == 32 && actual_type == type) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

void send_root_message(Window window, const char* message, long l0, long l1, long l2) {
  Display* display = x_display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(message);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// The process behind the window's connection as the X server sees it; 0 when it cannot tell (no
// X-Resource extension, a remote client). _NET_WM_PID is what the program says of itself, and a
// program in a PID namespace of its own (Proton under Flatpak Steam) gives its number there,
// which means nothing here.
std::uint32_t server_side_process(Window window) {
  Display* display = x_display();
  static const bool available = [display] {
    int event_base = 0;
    int error_base = 0;
    return XResQueryExtension(display, &event_base, &error_base) != False;
  }();
  if (!available) return 0;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  const Status status = XResQueryClientIds(display, 1, &spec, &count, &values);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  std::uint32_t pid = 0;
  if (status == Success) {
    for (long i = 0; i < count; ++i) {
      if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
      const pid_t found = XResGetClientPid(&values[i]);
      if (found > 0) pid = static_cast<std::uint32_t>(found);
    }
    XResClientIdsDestroy(count, values);
  }
  return pid;
}

// Whether process `pid` exists (EPERM: it does, owned by someone else). A process that cannot be
// seen from here (another PID namespace than the X server's) counts as gone, which only costs
// asking the server again.
bool process_running(std::uint32_t pid) {
  // Never 0 or negative: kill would ask about a whole process group.
  const auto process = static_cast<pid_t>(pid);
  return process > 0 && (::kill(process, 0) == 0 || errno == EPERM);
}

// The server-side owner of `window`: the one kept in `owners` while that process still runs,
// else asked of the server (and kept when it tells). No `owners`: always asked.
std::uint32_t owner_of(Window window, X11WindowOwners* owners) {
  if (owners == nullptr) return server_side_process(window);
  const auto kept = owners->known.find(window);
  if (kept != owners->known.end() && process_running(kept->second)) return kept->second;
  const std::uint32_t pid = server_side_process(window);
  if (pid != 0) {
    owners->known[window] = pid;
  } else {
    owners->known.erase(window);
  }
  return pid;
}

// EWMH's source indication of a request: 2 = a pager, whose requests the window manager carries
// out rather than second-guessing them as focus stealing.
constexpr long source_pager = 2;

bool describe(X11WindowId id, X11TopLevel& out, X11WindowOwners* owners) {
  Display* display = x_display();
  GdkDisplay* gdk_display = gdk_display_get_default();
  const Window window = static_cast<Window>(id);
  XWindowAttributes attributes{};
  Window child = None;
  int root_x = 0;
  int root_y = 0;
  gdk_x11_display_error_trap_push(gdk_display);
  Status got = XGetWindowAttributes(display, window, &attributes);
  if (got != 0) {
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &root_x, &root_y,
                          &child);
  }
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0 || got == 0) return false;

  X11TopLevel described;
  described.id = id;
  described.pid = owner_of(window, owners);
  described.pid_from_server = described.pid != 0;
  if (described.pid == 0) {
    const std::vector<unsigned long> pid = long_property(window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty()) described.pid = static_cast<std::uint32_t>(pid[0]);
  }
  described.client = {root_x, root_y, attributes.width, attributes.height};
  described.outer = described.client;
  const std::vector<unsigned long> frame = long_property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (frame.size() == 4) {  // left, right, top, bottom
    const auto left = static_cast<std::int32_t>(frame[0]);
    const auto right = static_cast<std::int32_t>(frame[1]);
    const auto top = static_cast<std::int32_t>(frame[2]);
    const auto bottom = static_cast<std::int32_t>(frame[3]);
    described.outer = {root_x - left, root_y - top, attributes.width + left + right,
                       attributes.height + top + bottom};
  }
  const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
  const Atom above = atom("_NET_WM_STATE_ABOVE");
  for (unsigned long state : long_property(window, "_NET_WM_STATE", XA_ATOM)) {
    if (state == hidden) described.minimized = true;
    if (state == above) described.keep_above = true;
  }
  const Atom wm_state = atom("WM_STATE");
  const std::vector<unsigned long> icccm = long_property(window, "WM_STATE", wm_state);
  if (!icccm.empty() && icccm[0] == IconicState) described.minimized = true;
  described.visible = attributes.map_state == IsViewable && !described.minimized;
  XClassHint class_hint{};
  gdk_x11_display_error_trap_push(gdk_display);
  if (XGetClassHint(display, window, &class_hint) != 0) {
    for (char* name : {class_hint.res_name, class_hint.res_class}) {
      if (name != nullptr) described.class_names.emplace_back(name);
      if (name != nullptr) XFree(name);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  out = described;
  return true;
}

// The client window at or under `window` (a window manager's frame holds it a level or two
// down): the first that carries WM_STATE, which the window manager sets on each window it manages.
Window client_at_or_under(Display* display, Window window, Atom wm_state, int levels) {
  if (!long_property(window, "WM_STATE", wm_state).empty()) return window;
  if (levels == 0) return None;
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = None;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && found == None; ++i) {
      found = client_at_or_under(display, children[i], wm_state, levels - 1);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The managed windows the ICCCM way, bottom of the stack first, for window managers that
// publish no _NET_CLIENT_LIST (weston's): without it the game's window would never be found.
std::vector<unsigned long> managed_windows_in_tree() {
  Display* display = x_display();
  const Atom wm_state = atom("WM_STATE");
  std::vector<unsigned long> managed;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      if (const Window client = client_at_or_under(display, children[i], wm_state, 2)) {
        managed.push_back(client);
      }
    }
  }
  if (children != nullptr) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return managed;
}

}  // namespace

bool x11_describe_window(X11WindowId id, X11TopLevel& out) { return describe(id, out, nullptr); }

std::vector<X11TopLevel> x11_top_level_windows(X11WindowOwners& owners) {
  std::vector<X11TopLevel> windows;
  std::vector<unsigned long> listed =
      long_property(DefaultRootWindow(x_display()), "_NET_CLIENT_LIST", XA_WINDOW);
  if (listed.empty()) listed = managed_windows_in_tree();
  std::erase_if(owners.known, [&listed](const auto& kept) {
    return std::find(listed.begin(), listed.end(), kept.first) == listed.end();
  });
  for (unsigned long id : listed) {
    X11TopLevel window;
    if (describe(id, window, &owners)) windows.push_back(window);
  }
  return windows;
}

X11WindowId x11_active_window() {
  const std::vector<unsigned long> active =
      long_property(DefaultRootWindow(x_display()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return active.empty() ? 0 : active[0];
}

void x11_activate_window(X11WindowId id) {
  if (id == 0) return;
  GdkDisplay* display = gdk_display_get_default();
  // A real server time: "now" (0) is what window managers treat as suspicious.
  const long time = static_cast<long>(gdk_x11_display_get_user_time(display));
  send_root_message(static_cast<Window>(id), "_NET_ACTIVE_WINDOW", source_pager,
                    time != 0 ? time : static_cast<long>(CurrentTime), 0);
}

bool x11_wait_until_active(X11WindowId id, int milliseconds) {
  Display* display = x_display();
  if (id == 0 ||
      long_property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW).empty()) {
    return false;
  }
  const gint64 deadline = g_get_monotonic_time() + gint64{milliseconds} * 1000;
  while (true) {
    XSync(display, False);
    if (x11_active_window() == id) return true;
    if (g_get_monotonic_time() >= deadline) return false;
    g_usleep(5000);
  }
}

void x11_stack_below(X11WindowId id, X11WindowId sibling) {
  if (id == 0 || sibling == 0) return;
  send_root_message(static_cast<Window>(id), "_NET_RESTACK_WINDOW", source_pager,
                    static_cast<long>(sibling), Below);
}

X11WindowId x11_window_of(void* gtk_widget) {
  GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(gtk_widget));
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
  return gdk_x11_window_get_xid(window);
}

struct X11ActiveWindowWatch::Filter {
  static GdkFilterReturn run(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11ActiveWindowWatch*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type == PropertyNotify && event->xproperty.atom == self->atom_) {
      // A copy: the callback may destroy the watch.
      std::function<void()> changed = self->changed_;
      if (changed) changed();
    }
    return GDK_FILTER_CONTINUE;
  }
};

X11ActiveWindowWatch::X11ActiveWindowWatch(std::function<void()> changed)
    : changed_(std::move(changed)), atom_(atom("_NET_ACTIVE_WINDOW")) {
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(
      root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, Filter::run, this);
}

X11ActiveWindowWatch::~X11ActiveWindowWatch() {
  gdk_window_remove_filter(gdk_get_default_root_window(), Filter::run, this);
}

}  // namespace fernwalk
