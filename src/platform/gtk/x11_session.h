// The desktop session as the environment and the X display describe it (window thread, after
// init_gtk): the session variables, the EWMH window manager's name, and the X extensions the
// GTK backend uses.
#pragma once

#include "platform/desktop_session.h"

namespace fernwalk {

DesktopSession x11_desktop_session();

}  // namespace fernwalk
