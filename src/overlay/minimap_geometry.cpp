/*
 * Turns device-independent sizes into monitor pixels with integer arithmetic and keeps no state.
 * The window's placement and the page's shapes both scale through mul_div, so they round alike at
 * a given DPI. Shapes are scaled first and clipped afterwards, in window pixels, which makes the
 * placement's width and height the natural limits to pass in.
 */
#include "overlay/minimap_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "foundation/json_int32.h"

namespace fernwalk {

std::int32_t mul_div(std::int32_t value, std::int32_t numerator, std::int32_t denominator) {
  if (denominator == 0) return -1;
  // The 64-bit product cannot overflow for 32-bit factors. Adding half the divisor to the
  // magnitude and restoring the sign later rounds halves away from zero: 2 x 120 / 96 is (240 +
  // 48) / 96 = 3, and -2 gives -3.
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t magnitude = std::llabs(product);
  const std::int64_t divisor = std::llabs(static_cast<std::int64_t>(denominator));
  std::int64_t quotient = (magnitude + divisor / 2) / divisor;
  if ((product < 0) != (denominator < 0)) quotient = -quotient;
  if (quotient < std::numeric_limits<std::int32_t>::min() ||
      quotient > std::numeric_limits<std::int32_t>::max()) {
    return -1;
  }
  return static_cast<std::int32_t>(quotient);
}

MinimapPlacement minimap_placement(const WindowRect& monitor, std::int32_t dpi, std::int32_t corner,
                                   std::int32_t size) {
  const std::int32_t side = mul_div(size, dpi, 96);
  const std::int32_t margin = mul_div(minimap_margin, dpi, 96);
  const std::int32_t area = mul_div(minimap_side_area, dpi, 96);
  const std::int32_t strip = mul_div(minimap_tag_strip, dpi, 96);
  const std::int32_t width = side + area;
  const std::int32_t height = side + strip;
  const bool right = (corner & 1) != 0;
  const bool bottom = (corner & 2) != 0;

  MinimapPlacement placement;
  // For a 1920 x 1080 monitor at 0,0, 96 DPI, corner 3 and size 300, the window is 500 x 340 at
  // 1404,724 and the map spans 200..500 by 40..340 inside it.
  placement.window.left =
      right ? monitor.left + monitor.width - width - margin : monitor.left + margin;
  placement.window.top =
      bottom ? monitor.top + monitor.height - height - margin : monitor.top + margin;
  placement.window.width = width;
  placement.window.height = height;
  // The map square sits in the window's corner that faces the monitor's corner.
  placement.map.left = right ? area : 0;
  placement.map.right = right ? width : side;
  placement.map.top = bottom ? strip : 0;
  placement.map.bottom = bottom ? height : side;
  // The constant is the corner ellipse's full diameter, hence the halving: 24 gives a radius of 12
  // at 96 DPI.
  placement.map.radius = mul_div(minimap_corner_ellipse, dpi, 96) / 2;
  return placement;
}

namespace {

std::int32_t scaled(const JsonValue& element, std::int32_t dpi) {
  const std::int32_t value =
      element.kind == JsonKind::Number ? truncate_to_int32(element.number) : 0;
  return mul_div(value, dpi, 96);
}

// start + length, with a negative end as 0 and nothing beyond `limit`.
std::int32_t far_edge(std::int32_t start, std::int32_t length, std::int32_t limit) {
  const std::int64_t end = static_cast<std::int64_t>(start) + length;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(end, 0, limit));
}

}  // namespace

// Width and height must not be negative, since std::clamp needs ordered bounds. A skipped element
// still uses up one of the counted places.
std::vector<RoundedRect> minimap_shapes(const JsonValue& list, std::int32_t width,
                                        std::int32_t height, std::int32_t dpi) {
  std::vector<RoundedRect> shapes;
  const std::size_t count = std::min(list.items.size(), minimap_max_shapes);
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& shape = list.items[i];
    if (shape.kind != JsonKind::Array || shape.items.size() < 5) continue;
    const std::int32_t x = scaled(shape.items[0], dpi);
    const std::int32_t y = scaled(shape.items[1], dpi);
    RoundedRect rect;
    rect.left = std::clamp(x, 0, width);
    rect.top = std::clamp(y, 0, height);
    // Measured from the unclipped x: a shape at -10 with width 30 ends at 20, not 30.
    rect.right = far_edge(x, scaled(shape.items[2], dpi), width);
    rect.bottom = far_edge(y, scaled(shape.items[3], dpi), height);
    // Catches negative sizes, sizes that scale to 0 and shapes wholly outside the window.
    if (rect.left >= rect.right || rect.top >= rect.bottom) continue;
    rect.radius = std::clamp(scaled(shape.items[4], dpi), 0, minimap_max_shape_radius);
    shapes.push_back(rect);
  }
  return shapes;
}

}  // namespace fernwalk
