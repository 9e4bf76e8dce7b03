// Where the main window opens: the saved rectangle when it is still usable, otherwise the
// default size, scaled for the screen's DPI, centred in the primary monitor's work area. Plain
// arithmetic on rectangles in the desktop's pixels, so it is tested without a display.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop.h"

namespace fernwalk {

struct AppContext;

inline constexpr std::int32_t main_window_default_width = 1180;
inline constexpr std::int32_t main_window_default_height = 760;
// The DPI at which the default size is meant (100 % scaling).
inline constexpr std::uint32_t standard_dpi = 96;

// True when `rect` and at least one of `monitors` share an area of at least one pixel.
bool rect_lies_partly_on(const WindowRect& rect, const std::vector<WindowRect>& monitors);

// `size` at `dpi`: size * dpi / 96, rounded half away from zero (as Windows' MulDiv rounds).
std::int32_t scale_for_dpi(std::int32_t size, std::uint32_t dpi);

// The saved rectangle when it is at least the main window's minimum size (main_window.h) and
// lies at least partly on a monitor; otherwise the default size scaled for `dpi` and centred
// in `work_area` (integer division, so an odd remainder leaves the extra pixel on the right and
// at the bottom).
WindowRect choose_window_placement(const WindowRect& saved, const std::vector<WindowRect>& monitors,
                                   const WindowRect& work_area, std::uint32_t dpi);

// The main window's rectangle as the settings last held it (read under the state lock).
WindowRect saved_window_rect(AppContext& context);

// Writes `window`'s rectangle into the settings (under the state lock) when it says where the
// player wants the main window: shown, neither minimised nor maximised, and not laid over the
// game as the in-game view. The main window calls it whenever it moves or resizes, and the exit
// once more while the view is closed; the settings file gets it at the next save.
void remember_window_rect(AppContext& context, const DesktopWindow& window);

}  // namespace fernwalk
