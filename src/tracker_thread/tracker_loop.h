// The tracker thread: about ten times a second it reads what the game added to its log,
// applies it to the Session, checks for the game's process every two seconds (and lets the
// Engine.ini logic run then), and pushes to the main page and the mini-map page only what they
// have not seen yet.
//
// It orchestrates a pass over the layers below it (the log in tracking/, Engine.ini in
// gameconfig/, the pushes in bridge/), so it is a layer of its own above them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/app_context.h"
#include "bridge/host_object.h"
#include "gameconfig/logging_lines.h"
#include "tracking/log_reader.h"
#include "tracking/log_watch.h"
#include "tracker_thread/pass_decision.h"

namespace fernwalk {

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
// A write to the log starts the next pass at once, but no sooner than this after the last one
// started, so that a game writing in bursts cannot flood the pages.
inline constexpr std::uint64_t tracker_least_pass_interval_ms = 15;
// The loop's intervals run on the tick count, so that a system clock set back or forward
// neither stops nor hurries them.
inline constexpr std::uint64_t tracker_process_check_ms = 2000;

// One tracker thread's state between passes. Only the tracker thread uses it.
class TrackerLoop {
 public:
  explicit TrackerLoop(AppContext& context, TrackerClock clock = system_tracker_clock());

  // One pass: read, apply, gather the facts, decide (decide_pass), send. It does not sleep after
  // itself; tracker_loop does.
  void pass();

  // Passes until `exiting` is set: after each one it waits for the log to be written or for
  // tracker_pass_pause_ms, whichever comes first. The log is watched through
  // `watch_log_at(path)`, again whenever the log's path changes.
  using LogWatchFactory = std::function<std::unique_ptr<LogWatch>(const std::string& log_path)>;
  void run(const LogWatchFactory& watch_log_at);

 private:
  // Fills the facts of reading: restarted, catching_up, moved.
  void read_log(PassFacts& facts);
  void log_missing_positions() FERN_REQUIRES(context_.state.state_lock);
  void check_processes(const std::vector<std::string>& processes, std::uint64_t tick)
      FERN_REQUIRES(context_.state.state_lock);

  AppContext& context_;
  TrackerClock clock_;
  LogReader reader_;
  LastSent sent_;
  std::uint64_t last_logged_session_ = 0;
  // Tick count; empty until the first check, which is due at once.
  std::optional<std::uint64_t> last_process_check_;
};

// The tracker thread's body: run() with a watch on the game's log.
void tracker_loop(AppContext& context);

}  // namespace fernwalk
