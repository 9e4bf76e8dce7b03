// Everything Fernwalk knows about the game the player runs now, rebuilt purely from log events
// in log order. The tracker thread writes it under state_lock; every reader holds the lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracking/log_line.h"

namespace fernwalk {

struct TrailPoint {
  double x = 0.0;
  double y = 0.0;
};

using TrailSegment = std::vector<TrailPoint>;

struct Session {
  std::string version;
  std::string gameStarted;
  std::string map;
  std::string serverId;
  std::string serverAddress;
  std::string stateText;
  std::string species;
  std::string pawn;
  std::int32_t state = 0;
  bool connected = false;
  std::string engine;
  bool loggingOn = false;
  bool menuOpen = false;
  bool hasPosition = false;
  LogEvent lastMovement;
  std::uint64_t positions = 0;
  std::uint64_t sessionNumber = 0;
  std::vector<TrailSegment> trail{TrailSegment{}};  // never empty; only the last may be empty
  std::uint64_t trailPoints = 0;
};

void apply_event(Session& session, const LogEvent& event);

void add_trail_point(Session& session, double x, double y);
void start_trail_segment(Session& session);
void clear_trail(Session& session);

// An engine version 4.x or older.
bool is_legacy_engine(const Session& session);
// "addr:" + serverAddress while connected, else empty.
std::string server_key(const Session& session);
// The last movement is at most 5 s away from `now` (wall-clock seconds, the log's scale).
bool is_live(const Session& session, double now);
bool is_live(const Session& session);  // against wall_clock_seconds()

}  // namespace fernwalk
