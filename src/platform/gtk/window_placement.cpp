/*
 * Tests a saved rectangle for overlap with each monitor and otherwise computes a centred one from
 * the work area, keeping no state between calls.
 */
#include "platform/gtk/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace fernwalk {

bool lies_partly_on(const WindowRect& rect, const std::vector<WindowRect>& monitors) {
  // 64-bit sums: a corrupt saved placement may hold values near the 32-bit limits.
  const std::int64_t left = rect.left;
  const std::int64_t top = rect.top;
  const std::int64_t right = left + rect.width;
  const std::int64_t bottom = top + rect.height;
  for (const WindowRect& monitor : monitors) {
    const std::int64_t m_right = std::int64_t{monitor.left} + monitor.width;
    const std::int64_t m_bottom = std::int64_t{monitor.top} + monitor.height;
    // Strict comparisons, because edges that only touch share no pixel: on a monitor spanning 0 to
    // 1920, a rectangle starting at 1920 gives 1920 < 1920, false. One of zero width or height
    // fails likewise.
    if (std::max<std::int64_t>(left, monitor.left) < std::min(right, m_right) &&
        std::max<std::int64_t>(top, monitor.top) < std::min(bottom, m_bottom)) {
      return true;
    }
  }
  return false;
}

WindowRect choose_main_window_placement(const WindowRect& saved,
                                        const std::vector<WindowRect>& monitors,
                                        const WindowRect& work_area) {
  // With no monitors the overlap test is false, so the default applies.
  if (saved.width >= placement_min_width && saved.height >= placement_min_height &&
      lies_partly_on(saved, monitors)) {
    return saved;
  }
  WindowRect placed;
  placed.width = placement_default_width;
  placed.height = placement_default_height;
  // The area's own origin is added: left 70 and width 1850 give 70 + 335 = 405.
  placed.left = work_area.left + (work_area.width - placed.width) / 2;
  placed.top = work_area.top + (work_area.height - placed.height) / 2;
  return placed;
}

}  // namespace fernwalk
