/*
 * Reads the display's monitors from GDK into plain records, picks the one that suits a rectangle,
 * and converts rectangles between logical and device pixels. Nothing is kept between calls, so a
 * changed monitor layout shows up the next time the list is read. The choice of monitor only
 * compares numbers, so the list and the rectangle must be in the same kind of pixels.
 */
#include "platform/gtk/gtk_monitors.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <limits>

namespace fernwalk {

std::vector<GtkMonitorInfo> gtk_monitors() {
  std::vector<GtkMonitorInfo> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    GtkMonitorInfo info;
    info.geometry = {area.x, area.y, area.width, area.height};
    info.workarea = {work.x, work.y, work.width, work.height};
    // A scale factor of 2 gives 192. The result is never below 96, so dividing it by 96 gives the
    // scale back.
    info.dpi = static_cast<std::uint32_t>(std::max(1, gdk_monitor_get_scale_factor(monitor))) * 96;
    info.primary = monitor == primary;
    monitors.push_back(info);
  }
  if (primary == nullptr && !monitors.empty()) monitors.front().primary = true;
  return monitors;
}

int monitor_nearest(const std::vector<GtkMonitorInfo>& monitors, const WindowRect& rect) {
  int best = -1;
  std::int64_t best_overlap = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const WindowRect& m = monitors[i].geometry;
    const std::int64_t w = std::int64_t{std::min(m.left + m.width, rect.left + rect.width)} -
                           std::max(m.left, rect.left);
    const std::int64_t h = std::int64_t{std::min(m.top + m.height, rect.top + rect.height)} -
                           std::max(m.top, rect.top);
    // Both sides must be positive: a rectangle off a corner has two negative ones, whose product
    // would look like an overlap. On a tie the earlier monitor stays.
    if (w > 0 && h > 0 && w * h > best_overlap) {
      best_overlap = w * h;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  const std::int64_t cx = std::int64_t{rect.left} + rect.width / 2;
  const std::int64_t cy = std::int64_t{rect.top} + rect.height / 2;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const WindowRect& m = monitors[i].geometry;
    // 0 while the centre is within the monitor's span, else the gap to its nearer edge: for a span
    // from 0 to 1920, a centre at 2000 gives max(-2000, 0, 80) = 80.
    const std::int64_t dx = std::max<std::int64_t>(
        {std::int64_t{m.left} - cx, 0, cx - (std::int64_t{m.left} + m.width)});
    const std::int64_t dy = std::max<std::int64_t>(
        {std::int64_t{m.top} - cy, 0, cy - (std::int64_t{m.top} + m.height)});
    if (dx * dx + dy * dy < best_distance) {
      best_distance = dx * dx + dy * dy;
      best = static_cast<int>(i);
    }
  }
  return best;
}

WindowRect device_pixels(const WindowRect& logical, int scale) {
  if (scale <= 1) return logical;
  return {logical.left * scale, logical.top * scale, logical.width * scale, logical.height * scale};
}

// The division drops remainders, so a round trip can lose pixels: 101 at scale 2 becomes 50, then
// 100.
WindowRect logical_pixels(const WindowRect& device, int scale) {
  if (scale <= 1) return device;
  return {device.left / scale, device.top / scale, device.width / scale, device.height / scale};
}

}  // namespace fernwalk
