/*
 * Turns the state held in a Session into three JSON texts, each an object whose "t" field names
 * its kind. The functions only read the Session and keep nothing between calls, so their caller
 * must keep it from changing meanwhile. Where a value depends on the clock, the caller works it
 * out first and passes it in.
 */
#include "tracking/session_messages.h"

#include <cstdint>
#include <string_view>

#include "foundation/json.h"

namespace fernwalk {
// Both forms differ in "positions" alone, so a field added here also counts as a change wherever
// compact forms are compared.
std::string session_message(const Session& session, bool full) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("t").value_string("session");
  writer.key("session").value_integer(static_cast<std::int64_t>(session.sessionNumber));
  writer.member_string("gameStarted", session.gameStarted);
  writer.member_string("version", session.version);
  writer.key("state").value_text(state_name(session.state));
  writer.member_string("stateText", session.stateText);
  writer.member_bool("connected", session.connected);
  writer.member_string("map", session.map);
  writer.member_string("serverId", session.serverId);
  writer.member_string("serverAddress", session.serverAddress);
  // Can be empty while "connected" is true: a level welcome sets the flag even when no server
  // address is known yet.
  writer.member_string("serverKey", server_key(session));
  writer.member_string("species", session.species);
  writer.member_string("pawn", session.pawn);
  writer.member_bool("loggingOn", session.loggingOn);
  writer.member_string("engine", session.engine);
  // The compact form only tells "any movement yet", so a moving player does not make every
  // pass look like a session change.
  const std::uint64_t positions = full ? session.positions : (session.positions > 0 ? 1 : 0);
  // After 250 movements the full form says 250 and the compact one 1; the compact value changes
  // just once, at the first movement.
  writer.key("positions").value_integer(static_cast<std::int64_t>(positions));
  writer.end_object();
  return writer.take();
}

std::string pos_message(const Session& session, bool live) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("t").value_string("pos");
  writer.key("pos");
  // The flag decides, not the movement: a level welcome clears hasPosition but leaves the old
  // coordinates in lastMovement. Returning to the main menu keeps the flag, so the last position
  // is still sent.
  if (!session.hasPosition) {
    writer.value_null();
  } else {
    const LogEvent& movement = session.lastMovement;
    writer.begin_object();
    writer.key("time").value_number(movement.time, 3);
    writer.key("x").value_number(movement.x, 1);
    writer.key("y").value_number(movement.y, 1);
    writer.key("z").value_number(movement.z, 1);
    writer.key("vx").value_number(movement.vx, 1);
    writer.key("vy").value_number(movement.vy, 1);
    writer.key("vz").value_number(movement.vz, 1);
    writer.key("yaw").value_number(movement.yaw, 2);
    writer.key("mode").value_string(movement.mode);  // a string even when empty
    writer.key("live").value_bool(live);
    writer.end_object();
  }
  writer.end_object();
  return writer.take();
}

std::string trail_message(const Session& session) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("t").value_string("trail");
  writer.key("segments").begin_array();
  for (const TrailSegment& segment : session.trail) {
    // The last segment is empty after clear_trail or start_trail_segment until a point arrives; a
    // cleared trail thus gives an empty "segments" array.
    if (segment.empty()) continue;
    writer.begin_array();
    for (const TrailPoint& point : segment) {
      // Neighbouring points of a segment lie at least 100 units apart, so fractions would only
      // lengthen a message that can carry 60000 points.
      writer.begin_array().value_number(point.x, 0).value_number(point.y, 0).end_array();
    }
    writer.end_array();
  }
  writer.end_array();
  writer.end_object();
  return writer.take();
}

}  // namespace fernwalk
