// The monitors of the GTK display, in the desktop's pixels, with the scale each one is drawn at.
// Window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop.h"

namespace fernwalk {

struct GtkMonitorInfo {
  WindowRect geometry;  // the whole monitor
  WindowRect workarea;  // without panels and docks
  // GDK's integer scale factor times 96: the dots per inch the program lays its pixels out for.
  std::uint32_t dpi = 96;
  bool primary = false;
};

// Every monitor, in GDK's order; the primary one is marked (the first one when none is).
std::vector<GtkMonitorInfo> gtk_monitors();

// The index in `monitors` of the monitor that `rect` overlaps most, or, when it overlaps none,
// the one nearest to its centre; -1 only when `monitors` is empty.
int monitor_nearest(const std::vector<GtkMonitorInfo>& monitors, const WindowRect& rect);

// GDK counts a scaled screen in logical pixels; the seams and X11 count device ones (logical
// times the integer scale factor).
WindowRect device_pixels(const WindowRect& logical, int scale);
WindowRect logical_pixels(const WindowRect& device, int scale);

}  // namespace fernwalk
