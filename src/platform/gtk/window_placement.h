// Where the main window opens: the saved rectangle when it is still usable, otherwise the
// default size centred in the primary monitor's work area. Plain arithmetic on rectangles in
// the desktop's own (logical) pixels, so it is tested without a display.
#pragma once

#include <vector>

#include "platform/desktop.h"

namespace fernwalk {

// The main window's smallest usable and its default size (the shell names the same minimum for
// dragging; a backend cannot reach it).
inline constexpr int placement_min_width = 640;
inline constexpr int placement_min_height = 420;
inline constexpr int placement_default_width = 1180;
inline constexpr int placement_default_height = 760;

// True when `rect` and at least one of `monitors` share an area of at least one pixel.
bool lies_partly_on(const WindowRect& rect, const std::vector<WindowRect>& monitors);

// The saved rectangle when it is at least the minimum size and lies at least partly on a
// monitor; otherwise the default size centred in `work_area` (integer division, so an odd
// remainder leaves the extra pixel on the right and at the bottom).
WindowRect choose_main_window_placement(const WindowRect& saved,
                                        const std::vector<WindowRect>& monitors,
                                        const WindowRect& work_area);

}  // namespace fernwalk
