// The state of the mini-map, the in-game view and push-to-talk that other threads read. The
// overlay's own code writes most of it on the window thread; the page's commands set the
// wishes (a preview, a hidden mini-map, a changed layout, the push-to-talk key), and the host
// object and the senders to the mini-map read it.
#pragma once

#include <atomic>
#include <cstdint>

namespace fernwalk {

// The page shows these numbers ("overlay"."problem"), so each keeps its value.
enum class MinimapProblem : std::int32_t {
  none = 0,
  no_window = 1,        // the window could not be made
  no_web_view = 2,      // the web view could not be created
  page_not_loaded = 3,  // the page did not load, or its web process died
};

// "gameView"."problem" on the page.
enum class GameViewProblem : std::int32_t {
  none = 0,
  key_taken = 1,      // another program holds the in-game key
  focus_refused = 2,  // the desktop did not give the opened view the keyboard focus
  place_refused = 3,  // the desktop left the view somewhere other than over the game
};

struct MinimapStatus {
  std::atomic<bool> minimap_ready{false};  // the mini-map page said hello since it began loading
  std::atomic<bool> minimap_shown{false};
  std::atomic<bool> minimap_hidden_by_key{false};
  std::atomic<MinimapProblem> minimap_problem{MinimapProblem::none};
  std::atomic<std::uint64_t> preview_until{0};  // millisecond tick count
  // Set when the mini-map goes from hidden to shown; taken by the tracker, which then sends it
  // what it missed.
  std::atomic<bool> minimap_just_shown{false};
  std::atomic<bool> minimap_reload{false};
  // Set when the mini-map's corner, size or key changed: its next showing rebuilds the window
  // region and sends a new "layout" message.
  std::atomic<bool> minimap_geometry_stale{false};
};

struct GameViewStatus {
  std::atomic<bool> game_view_open{false};
  std::atomic<GameViewProblem> game_view_problem{GameViewProblem::none};
  // False while the desktop hides every key from the program (a window it cannot see has the
  // focus): the in-game key, the mini-map key and push-to-talk are not seen then.
  std::atomic<bool> keys_seen{true};
};

// Set by the page's "setPushToTalk"; polled by the push-to-talk watcher.
struct PushToTalkStatus {
  std::atomic<std::int32_t> ptt_key{5};  // virtual-key code, 1..255
  std::atomic<bool> ptt_enabled{false};
};

}  // namespace fernwalk
