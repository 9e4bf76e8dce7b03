// What the tracker loop last found about the game, as the host object, the commands, the
// mini-map and the in-game view read it. The tracker loop writes it at every process check;
// the commands that rewrite Engine.ini set `gameRunning` too.
#pragma once

#include <atomic>

namespace fernwalk {

struct TrackerStatus {
  // Written under state_lock, read without it where the single value is enough.
  std::atomic<bool> gameRunning{false};
  // Read and written only under state_lock.
  bool otherBuildRunning = false;
  bool logExists = false;
  bool catchingUp = false;
};

}  // namespace fernwalk
