// The start-up log line that says what kind of desktop the program runs on: X11 or Wayland (the
// program's windows then go through XWayland), the desktop and window manager when they are
// named, and the display's extensions the program relies on, with what is lost without each.
#pragma once

#include <string>

#include "platform/desktop_session.h"

namespace fernwalk {

std::string desktop_session_line(const DesktopSession& session);

}  // namespace fernwalk
