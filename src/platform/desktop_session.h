// What a desktop says about itself at start: the kind of session, the desktop and window manager
// it names, and which of the display's extensions the program relies on are there. A backend
// fills it in; shell/desktop_session_line.h says it in the log.
#pragma once

#include <string>
#include <vector>

namespace fernwalk {

struct DesktopSession {
  std::string session_type;      // XDG_SESSION_TYPE, as set ("x11", "wayland", ...)
  bool wayland_display = false;  // WAYLAND_DISPLAY is set
  std::string desktop;           // XDG_CURRENT_DESKTOP, as set
  std::string window_manager;    // the running window manager's own name; "" when none says
  struct Extension {
    std::string name;
    bool present = false;
    std::string needed_for;  // what goes without it
  };
  std::vector<Extension> extensions;
};

// A Wayland session runs an X server of its own for programs like this one; XDG_SESSION_TYPE is
// missing where no login manager set it, and WAYLAND_DISPLAY still tells.
inline bool wayland_session(const DesktopSession& session) {
  return session.session_type == "wayland" ||
         (session.session_type.empty() && session.wayland_display);
}

}  // namespace fernwalk
