// The graphics facts of this machine and of its X display, and what the windowed program does
// with its own process once the pages are drawn by the processor. Both before GTK is up: GDK
// reads its switches once, when it opens the display.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics.h"

namespace fernwalk {

// Asks the X display (DISPLAY) on a connection of its own, so it can be called before GTK opens
// one; without a display there is no direct rendering.
GraphicsFacts x11_graphics_facts();

// Keeps OpenGL and EGL out of this process where nothing in it draws with them: GDK's GL off,
// WebKit's compositing off for every web view, and WebKit given the render node itself instead
// of finding it through an EGL display of its own. Without it the program maps Mesa's driver
// and its LLVM beside the web process that really draws. Variables the user's environment sets
// already are left as they are; those a copy of the program set before it started this one are
// the program's own. Call before GTK is up and before any thread starts.
void keep_graphics_out_of_this_process();

// The variables keep_graphics_out_of_this_process set in this process (none before it is
// called): programs started for the user (a browser) must not inherit them.
const std::vector<std::string>& graphics_variables_set();

}  // namespace fernwalk
