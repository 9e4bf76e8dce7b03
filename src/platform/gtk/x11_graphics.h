// The graphics facts of this machine and of the X display GDK opened (call after GTK is up).
#pragma once

#include "platform/graphics.h"

namespace fernwalk {

GraphicsFacts x11_graphics_facts();

}  // namespace fernwalk
