// Wakes the tracker when the game writes its log, so that a position reaches the pages when it
// is written rather than at the next timed pass. Watching is an optimisation only: where the
// system cannot watch (no such facility, the log's folder not there yet, out of watches) wait()
// is a plain pause and the tracker's timed passes carry on as before.
//
// Owned and called by one thread only (the tracker).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace fernwalk {

class LogWatch {
 public:
  virtual ~LogWatch() = default;
  // Waits until the log changed (true) or `timeout_ms` passed (false).
  virtual bool wait(std::uint32_t timeout_ms) = 0;
};

// A watch on the folder of `log_path` for changes of that one file. It starts watching when the
// folder appears, and again when the folder is replaced.
std::unique_ptr<LogWatch> watch_log(const std::string& log_path);

}  // namespace fernwalk
