// The tracker thread: about ten times a second it reads what the game added to its log,
// applies it to the Session, checks for the game's process every two seconds (and lets the
// Engine.ini logic run then), and pushes to the main page and the mini-map page only what they
// have not seen yet.
//
// This is the one file of tracking/ that reaches up into gameconfig/ and bridge/: it is the
// orchestrator of a pass, so it lives in a library of its own above the bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tracking/log_reader.h"

namespace fernwalk {

struct AppContext;

// The time source and the sleep of the loop; tests hand in their own so that no test waits.
struct TrackerClock {
  std::function<double()> now;               // wall-clock seconds, the log's time scale
  std::function<std::uint64_t()> tick;       // monotonic milliseconds (tick_ms)
  std::function<void(std::uint32_t)> sleep;  // milliseconds
};
TrackerClock system_tracker_clock();

inline constexpr int tracker_polls_per_pass = 64;
inline constexpr std::uint32_t tracker_catch_up_pause_ms = 15;
inline constexpr std::uint32_t tracker_pass_pause_ms = 100;
// The loop's intervals run on the tick count, so that a system clock set back or forward
// neither stops nor hurries them.
inline constexpr std::uint64_t tracker_process_check_ms = 2000;
// After a process check the main window refreshes the mini-map and the in-game view.
inline constexpr std::uint64_t tracker_refresh_after_check_ms = 150;
// The most "pos" messages a hidden main page gets: one per this many milliseconds.
inline constexpr std::uint64_t tracker_hidden_pos_ms = 200;

// One tracker thread's state between passes. Only the tracker thread uses it.
class TrackerLoop {
 public:
  explicit TrackerLoop(AppContext& context, TrackerClock clock = system_tracker_clock());

  // One pass: read, apply, decide, push. It does not sleep after itself; tracker_loop does.
  void pass();

 private:
  struct PassFlags {
    bool restarted = false;
    bool catching_up = false;
    bool moved = false;
  };

  PassFlags read_log();
  void log_missing_positions();
  void check_processes(const std::vector<std::string>& processes, std::uint64_t tick);

  AppContext& context_;
  TrackerClock clock_;
  LogReader reader_;
  std::string lastHost_;
  std::string lastSessionKey_;
  bool previousMenuOpen_ = false;
  bool previousConnected_ = false;
  std::uint64_t lastLoggedSession_ = 0;
  // Tick counts; empty until the first check and the first hidden "pos", which are due at once.
  std::optional<std::uint64_t> lastProcessCheck_;
  std::optional<std::uint64_t> lastPosSent_;
};

// The tracker thread's body: passes with a 100 ms pause until `exiting` is set.
void tracker_loop(AppContext& context);

}  // namespace fernwalk
