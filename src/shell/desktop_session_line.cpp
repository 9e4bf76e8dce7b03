/*
 * Joins the session's fields into one text in a fixed order, such as "Desktop: X11, no window
 * manager named; display extensions: A yes, B no (what needs B)".
 */
#include "shell/desktop_session_line.h"

namespace fernwalk {

std::string desktop_session_line(const DesktopSession& session) {
  std::string line = "Desktop: ";
  // Asked first, so a yes here wins over whatever session_type says; otherwise an empty type
  // counts as X11.
  if (wayland_session(session)) {
    line += "Wayland, this program's windows through XWayland";
  } else if (session.session_type.empty() || session.session_type == "x11") {
    line += "X11";
  } else {
    line += "session type " + session.session_type;
  }
  if (!session.desktop.empty()) line += ", desktop " + session.desktop;
  // A missing window manager is stated, while an empty desktop name is left out.
  line += session.window_manager.empty() ? ", no window manager named"
                                         : ", window manager " + session.window_manager;
  if (!session.extensions.empty()) {
    line += "; display extensions:";
    bool first = true;
    for (const DesktopSession::Extension& extension : session.extensions) {
      line += first ? " " : ", ";
      first = false;
      line += extension.name + (extension.present ? " yes" : " no");
      if (!extension.present && !extension.needed_for.empty()) {
        line += " (" + extension.needed_for + ")";
      }
    }
  }
  return line;
}

}  // namespace fernwalk
