/*
 * Describes the desktop session from two sources: environment variables, which need no display,
 * and the X server, asked only when GDK's default display is an X11 one. The window manager's name
 * takes two steps, first the window the root property points to, then the text on that window. A
 * value that cannot be read ends up as an empty string, not as an error.
 */
#include "platform/gtk/x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <string>

namespace fernwalk {

namespace {

// An unset variable and an empty one look the same to the caller; the test is needed because a
// string cannot be built from null.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A window property's bytes, or "" (the window may be gone: errors are trapped).
std::string text_property(Display* display, Window window, const char* name, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string text;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  // The length counts 32-bit units, so at most 4096 bytes are read and a longer text is cut. A
  // property of another type comes back with a count of 0 and leaves the text empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                         &actual_type, &format, &count, &remaining, &data) == Success &&
      data != nullptr && format == 8) {
    text.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return text;
}

// EWMH: the window manager names itself on the window that _NET_SUPPORTING_WM_CHECK points to.
std::string window_manager_name(Display* display) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  Window check = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                         XA_WINDOW, &actual_type, &format, &count, &remaining, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    // Xlib hands 32-bit items back as longs, which are 8 bytes wide on 64-bit Linux, hence the
    // cast.
    check = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  if (check == 0) return {};
  std::string name =
      text_property(display, check, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
  return name.empty() ? text_property(display, check, "WM_NAME", XA_STRING) : name;
}

}  // namespace

DesktopSession x11_desktop_session() {
  DesktopSession session;
  session.session_type = environment("XDG_SESSION_TYPE");
  session.wayland_display = !environment("WAYLAND_DISPLAY").empty();
  session.desktop = environment("XDG_CURRENT_DESKTOP");
  GdkDisplay* gdk_display = gdk_display_get_default();
  // The null test must come first. On another backend the environment's values are still returned,
  // without window manager or extensions.
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return session;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  session.window_manager = window_manager_name(display);
  struct Wanted {
    const char* name;
    const char* needed_for;
  };
  const Wanted wanted[] = {
      {"XInputExtension", "push-to-talk cannot read mouse buttons"},
      {"X-Resource", "a game under Flatpak Steam is recognised by its window class only"},
      {"SHAPE", "the mini-map cannot let clicks through"},
  };
  // Every wanted extension gets an entry, present or not, so a reader can tell what is lacking and
  // what that costs.
  for (const Wanted& extension : wanted) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    session.extensions.push_back(
        {extension.name, XQueryExtension(display, extension.name, &opcode, &event, &error) != 0,
         extension.needed_for});
  }
  return session;
}

}  // namespace fernwalk
