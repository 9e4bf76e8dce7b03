// The in-game view's small decisions: how far to zoom the page over a game area, which keys the
// player types (and so must never be taken from the game or the page), which hot keys to hold
// at a given moment, and the debounce of the in-game key.
#pragma once

#include <cstdint>
#include <optional>

namespace fernwalk {

// Hot key ids on the main window: the in-game key alone, with Shift, with Ctrl, with both; Esc.
inline constexpr std::int32_t hot_key_view = 40;
inline constexpr std::int32_t hot_key_view_shift = 41;
inline constexpr std::int32_t hot_key_view_control = 42;
inline constexpr std::int32_t hot_key_view_control_shift = 43;
inline constexpr std::int32_t hot_key_escape = 44;

inline constexpr std::int32_t virtual_key_escape = 27;

// Key repeats and double presses closer than this toggle the view only once.
inline constexpr std::uint64_t hot_key_debounce_ms = 200;

// The page's zoom for a target area of `width` x `height` pixels at `dpi`, measured against a
// 1600 x 1080 layout, never below 0.9 before the user's `scale` (percent, 50 to 200) is applied;
// the result lies in 0.5 to 4.0. A DPI below 48 counts as 96.
double game_view_zoom(std::int32_t width, std::int32_t height, std::int32_t dpi,
                      std::int32_t scale);

// The space bar, digits, letters (and the unassigned codes between them) and everything from
// the punctuation keys up.
bool is_typing_key(std::int32_t virtual_key);

// What decides the hot keys at one moment.
struct HotKeyScene {
  std::int32_t key = 0;  // "GameViewKey"; 0 is none
  bool exiting = false;
  bool menu_open = false;       // the game's menu has the mouse pointer
  bool view_open = false;       // the in-game view is open
  bool view_in_front = false;   // ... and the main window is the foreground window
  bool page_takes_esc = false;  // the page is ready and not the offline page
  bool game_in_front = false;   // the foreground window belongs to the game client
};

struct HotKeyWish {
  std::int32_t key = 0;  // to hold as hot keys 40 to 43; 0 is none
  bool escape = false;   // to hold Esc as hot key 44

  friend bool operator==(const HotKeyWish&, const HotKeyWish&) = default;
};

// The in-game key is held only while a press can mean "toggle the view": the game is in front
// (a typing key not while the game's menu is open), or the open view is in front and the key is
// not a typing key. Esc is held only while the open view's page cannot take it itself.
HotKeyWish wanted_hot_keys(const HotKeyScene& scene);

// The last in-game hot key's time, noted whether or not it counted.
class HotKeyDebounce {
 public:
  // True when the press at `now_ms` toggles the view.
  bool press(std::uint64_t now_ms);

 private:
  std::optional<std::uint64_t> last_;
};

}  // namespace fernwalk
