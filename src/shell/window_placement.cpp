/*
 * Turns the settings' saved rectangle into the one the main window opens with, and keeps that
 * saved rectangle current. saved_window_rect supplies the candidate for choose_window_placement,
 * which tests it against the monitors and falls back to a scaled, centred default.
 * remember_window_rect writes the same four settings, and both sides hold the state lock, so a
 * reader gets them from one write.
 */
#include "shell/window_placement.h"

#include <algorithm>
#include <mutex>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "foundation/settings.h"
#include "shell/main_window.h"

namespace fernwalk {

bool rect_lies_partly_on(const WindowRect& rect, const std::vector<WindowRect>& monitors) {
  // 64-bit sums: a corrupt saved placement may hold values near the 32-bit limits.
  const std::int64_t left = rect.left;
  const std::int64_t top = rect.top;
  const std::int64_t right = left + rect.width;
  const std::int64_t bottom = top + rect.height;
  for (const WindowRect& monitor : monitors) {
    const std::int64_t m_right = std::int64_t{monitor.left} + monitor.width;
    const std::int64_t m_bottom = std::int64_t{monitor.top} + monitor.height;
    // Strict comparisons, so edges that merely touch do not count: a rectangle starting at 1920
    // beside a monitor ending there gives 1920 < 1920.
    if (std::max<std::int64_t>(left, monitor.left) < std::min(right, m_right) &&
        std::max<std::int64_t>(top, monitor.top) < std::min(bottom, m_bottom)) {
      return true;
    }
  }
  return false;
}

std::int32_t scale_for_dpi(std::int32_t size, std::uint32_t dpi) {
  const std::int64_t product = std::int64_t{size} * dpi;
  const std::int64_t half = standard_dpi / 2;
  // Division truncates toward zero, so the half takes the product's sign: 5 at 144 DPI is (720 +
  // 48) / 96 = 8, and -5 gives -8.
  return static_cast<std::int32_t>(product >= 0 ? (product + half) / standard_dpi
                                                : (product - half) / standard_dpi);
}

WindowRect choose_window_placement(const WindowRect& saved, const std::vector<WindowRect>& monitors,
                                   const WindowRect& work_area, std::uint32_t dpi) {
  if (saved.width >= main_window_min_width && saved.height >= main_window_min_height &&
      rect_lies_partly_on(saved, monitors)) {
    // Returned unscaled, even when partly off screen.
    return saved;
  }
  WindowRect placed;
  placed.width = scale_for_dpi(main_window_default_width, dpi);
  placed.height = scale_for_dpi(main_window_default_height, dpi);
  // A 1920 wide area starting at 0 puts a 1180 wide window at 370.
  placed.left = work_area.left + (work_area.width - placed.width) / 2;
  placed.top = work_area.top + (work_area.height - placed.height) / 2;
  return placed;
}

void remember_window_rect(AppContext& context, const DesktopWindow& window) {
  if (context.state.game_view.game_view_open.load()) return;
  if (!window.is_visible() || window.is_minimized() || window.is_maximized()) return;
  WindowRect rect;
  // A failed query leaves the previous placement in the settings.
  if (!window.screen_rect(rect)) return;
  LockGuard lock(context.state.state_lock);
  Settings& s = context.settings;
  s.WindowLeft = rect.left;
  s.WindowTop = rect.top;
  s.WindowWidth = rect.width;
  s.WindowHeight = rect.height;
}

WindowRect saved_window_rect(AppContext& context) {
  LockGuard lock(context.state.state_lock);
  const Settings& s = context.settings;
  return WindowRect{s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight};
}

}  // namespace fernwalk
