// The push-to-talk watcher: one thread polls the asynchronous key state (no hook, so the game
// still gets every key) and tells the main page when the push-to-talk key goes down or up, and
// the main window when the mini-map key is pressed. It polls fast only while something is
// watched: every 15 ms with push-to-talk on, every 30 ms for the mini-map key alone, otherwise
// every 100 ms.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/clock.h"
#include "foundation/window_messages.h"

namespace fernwalk {

struct AppState;
struct Settings;
class KeyState;

inline constexpr std::uint32_t ptt_period_ms = 15;
inline constexpr std::uint32_t minimap_key_period_ms = 30;
inline constexpr std::uint32_t idle_period_ms = 100;

// What the watcher carries from one cycle to the next. Owned by the watching thread.
class PushToTalkWatcher {
 public:
  // Reads the keys through `keys` and the settings' atomic cells; posts WM_MINIMAP_TOGGLE to the
  // main window on a press of the mini-map key; hands the page's push-to-talk call to the main
  // web view's dispatch when the key's state changed. Returns how long to sleep before the next
  // cycle.
  std::uint32_t cycle(AppState& state, const Settings& settings, KeyState& keys);

 private:
  bool minimap_key_down_ = false;
  bool ptt_sent_down_ = false;
};

// Runs cycles until `exiting` is set. `sleep` is sleep_ms in the program; tests hand in their
// own clock.
void ptt_loop(AppState& state, const Settings& settings, KeyState& keys,
              const std::function<void(std::uint32_t milliseconds)>& sleep = sleep_ms);

}  // namespace fernwalk
