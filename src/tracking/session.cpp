#include "tracking/session.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/clock.h"

namespace fernwalk {
namespace {

// Closer points add nothing to the drawn trail while the player stands or creeps.
constexpr double min_point_distance = 100.0;
// A longer jump is a teleport or respawn: the line is broken there.
constexpr double max_joined_distance = 30000.0;
// The trail is cut back in one block once it grows past the limit, so that trimming does not
// happen again on every new point.
constexpr std::uint64_t trail_limit = 60000;
constexpr std::uint64_t trail_trimmed_size = 59000;
// How far the last movement's log time may lie from the clock for the position to count as live.
constexpr double live_window_seconds = 5.0;

void forget_server(Session& session) {
  session.connected = false;
  session.menuOpen = false;
  session.serverId.clear();
  session.serverAddress.clear();
  session.map.clear();
  session.species.clear();
  session.pawn.clear();
}

}  // namespace

void apply_event(Session& session, const LogEvent& event) {
  switch (event.kind) {
    case LogEventKind::LogOpened: {
      Session fresh;
      fresh.sessionNumber = session.sessionNumber + 1;
      fresh.gameStarted = event.text;
      std::swap(session, fresh);
      break;
    }
    case LogEventKind::Movement:
      add_trail_point(session, event.x, event.y);
      session.lastMovement = event;
      ++session.positions;
      session.hasPosition = true;
      session.loggingOn = true;
      break;
    case LogEventKind::PawnRestart:
      // A different character never continues the previous one's line.
      if (event.pawn != session.pawn) start_trail_segment(session);
      session.pawn = event.pawn;
      session.species = event.species;
      break;
    case LogEventKind::LevelWelcome:
      session.map = event.map;
      session.connected = true;
      session.species.clear();
      session.pawn.clear();
      session.hasPosition = false;
      clear_trail(session);
      break;
    case LogEventKind::ServerInfo:
      if (!event.serverId.empty()) session.serverId = event.serverId;
      // A join line never overwrites a known address; a browse line (no id) always does.
      if (!event.serverAddress.empty() &&
          !(!session.serverAddress.empty() && !event.serverId.empty())) {
        session.serverAddress = event.serverAddress;
      }
      break;
    case LogEventKind::Presence:
      session.state = event.presence;
      session.stateText = event.text;
      // Back in the main menu: off the server, but the trail and last position stay on show.
      if (event.presence == 1) forget_server(session);
      break;
    case LogEventKind::GameVersion: session.version = event.text; break;
    case LogEventKind::MouseCapture: session.menuOpen = event.menuOpen; break;
    case LogEventKind::MovementLoggingRaised: session.loggingOn = true; break;
    case LogEventKind::EngineVersion: session.engine = event.text; break;
    case LogEventKind::None: break;
  }
}

void add_trail_point(Session& session, double x, double y) {
  TrailSegment* segment = &session.trail.back();
  if (!segment->empty()) {
    const TrailPoint& last = segment->back();
    const double distance = std::hypot(x - last.x, y - last.y);
    if (distance < min_point_distance) return;
    if (distance > max_joined_distance) segment = &session.trail.emplace_back();
  }
  segment->push_back(TrailPoint{x, y});
  ++session.trailPoints;

  if (session.trailPoints > trail_limit) {
    // Only the oldest points go; a long oldest segment takes the whole cut at once.
    TrailSegment& first = session.trail.front();
    const std::uint64_t excess = session.trailPoints - trail_trimmed_size;
    const std::size_t removed =
        static_cast<std::size_t>(std::min<std::uint64_t>(excess, first.size()));
    first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(removed));
    session.trailPoints -= removed;
    if (first.empty() && session.trail.size() > 1) session.trail.erase(session.trail.begin());
  }
}

void start_trail_segment(Session& session) {
  if (!session.trail.back().empty()) session.trail.emplace_back();
}

void clear_trail(Session& session) {
  session.trail.clear();
  session.trail.emplace_back();
  session.trailPoints = 0;
}

bool is_legacy_engine(const Session& session) {
  const std::string& engine = session.engine;
  if (engine.empty() || static_cast<unsigned char>(engine[0]) > static_cast<unsigned char>('4')) {
    return false;
  }
  return engine.size() == 1 || engine[1] == '.';
}

std::string server_key(const Session& session) {
  if (!session.connected || session.serverAddress.empty()) return {};
  return "addr:" + session.serverAddress;
}

bool is_live(const Session& session, double now) {
  const double time = session.lastMovement.time;
  return session.hasPosition && time > 0.0 && std::fabs(now - time) <= live_window_seconds;
}

bool is_live(const Session& session) { return is_live(session, wall_clock_seconds()); }

}  // namespace fernwalk
