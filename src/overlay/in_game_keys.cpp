/*
 * Pure decisions on plain values, with the time of the last press as the only state kept.
 */
#include "overlay/in_game_keys.h"

#include <algorithm>

#include "foundation/settings.h"

namespace fernwalk {

double game_view_zoom(std::int32_t width, std::int32_t height, std::int32_t dpi,
                      std::int32_t scale) {
  const double effective_dpi = dpi < 48 ? 96.0 : static_cast<double>(dpi);
  const double percent = bounded_game_view_scale(scale);
  // At 96 DPI, 1920 x 1080 gives min(1.2, 1.0) = 1.0. At 144 DPI it gives 0.67, which is raised to
  // 0.9; a scale of 150 then makes 1.35.
  const double fit = std::min(static_cast<double>(width) * 96.0 / effective_dpi / 1600.0,
                              static_cast<double>(height) * 96.0 / effective_dpi / 1080.0);
  return std::clamp(percent / 100.0 * std::max(fit, 0.9), 0.5, 4.0);
}

bool is_typing_key(std::int32_t virtual_key) {
  return virtual_key == 32 || (virtual_key >= 48 && virtual_key <= 90) || virtual_key > 185;
}

HotKeyWish wanted_hot_keys(const HotKeyScene& scene) {
  if (scene.exiting) return {};
  if (scene.view_open) {
    if (!scene.view_in_front) return {};
    return {is_typing_key(scene.key) ? 0 : scene.key, !scene.page_takes_esc};
  }
  if (scene.key == 0 || (is_typing_key(scene.key) && scene.menu_open) || !scene.game_in_front) {
    return {};
  }
  return {scene.key, false};
}

bool HotKeyDebounce::press(std::uint64_t now_ms) {
  const bool counts = !last_ || now_ms - *last_ >= hot_key_debounce_ms;
  // Noted for rejected presses too: of presses at 0, 150 and 300 ms only the first counts, so a
  // repeating key cannot toggle again.
  last_ = now_ms;
  return counts;
}

}  // namespace fernwalk
