// Where the mini-map goes and what of it is visible: the window's rectangle at a corner of the
// game's monitor, the rounded square it shows before its page has drawn anything, and the shapes
// the page asks for, scaled from the page's pixels to the monitor's and kept inside the window.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/json.h"
#include "platform/desktop.h"
#include "platform/overlay_desktop.h"

namespace fernwalk {

// The mini-map's fixed dimensions, in device-independent pixels (96 to the inch).
inline constexpr std::int32_t minimap_side_area = 200;  // beside the map, toward the centre
inline constexpr std::int32_t minimap_tag_strip = 40;   // above or below it, toward the centre
inline constexpr std::int32_t minimap_margin = 16;      // from the monitor's edges
inline constexpr std::int32_t minimap_corner_ellipse = 24;

// At most this many of the page's shapes count, and no corner is rounder than this (in pixels,
// after scaling): the window's shape stays cheap for the system to build and to hit-test.
inline constexpr std::size_t minimap_max_shapes = 16;
inline constexpr std::int32_t minimap_max_shape_radius = 64;

// value x numerator / denominator, rounded half away from zero, as Windows' MulDiv: -1 when the
// denominator is 0 or the result does not fit 32 bits.
std::int32_t mul_div(std::int32_t value, std::int32_t numerator, std::int32_t denominator);

struct MinimapPlacement {
  WindowRect window;  // on the screen
  RoundedRect map;    // the map square inside the window, with the initial rounded corners
};

// The window at `corner` (bit 0: right, bit 1: bottom) of `monitor` (its full rectangle), with a
// map of `size` device-independent pixels, all scaled to `dpi`.
MinimapPlacement minimap_placement(const WindowRect& monitor, std::int32_t dpi, std::int32_t corner,
                                   std::int32_t size);

// The page's shapes, [[x, y, width, height, radius], ...] in device-independent pixels, as
// rounded rectangles of a window of `width` x `height` pixels at `dpi`: the first 16 elements
// only, elements that are not arrays of at least five skipped, numbers truncated (anything else
// counts as 0), every edge clipped to the window, radii capped, empty shapes dropped.
std::vector<RoundedRect> minimap_shapes(const JsonValue& list, std::int32_t width,
                                        std::int32_t height, std::int32_t dpi);

}  // namespace fernwalk
