/*
 * Pins the exact JSON text of the session, position and trail messages. Sessions are built mostly
 * by feeding events through apply_event, and the result is compared as a string, so field order,
 * null for missing values and the number of decimals all count. The last test parses the messages
 * again to confirm that they are well-formed JSON.
 */
#include "tracking/session_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/json.h"

namespace fernwalk {
namespace {

// The fractions exercise the rounding: -123456.789 becomes -123456.8, 0.04 becomes 0.0 and the yaw
// keeps two decimals, -87.65. 300.25 is exact in binary, a true tie, and goes to the even digit,
// 300.2.
LogEvent movement(double x, double y) {
  LogEvent event;
  event.kind = LogEventKind::Movement;
  event.time = 1714587723.045;
  event.x = x;
  event.y = y;
  event.z = 12345.678;
  event.vx = -12.5;
  event.vy = 300.25;
  event.vz = 0.04;
  event.yaw = -87.654321;
  event.mode = "Walking";
  return event;
}

// Applies an event of `kind` whose fields `fill` sets.
template <typename Fill>
void apply(Session& session, LogEventKind kind, Fill fill) {
  LogEvent event;
  event.kind = kind;
  fill(event);
  apply_event(session, event);
}

// A player on a server, 250 movements into the session.
Session playing_session() {
  // Order counts: opening a log resets the session and a level welcome clears the pawn, so both
  // come before the pawn event. The quotes in the presence text have to be escaped in the output.
  // Logging is not raised by an event of its own; the movements do that.
  Session session;
  apply(session, LogEventKind::LogOpened,
        [](LogEvent& e) { e.text = "Log file open, 05/01/24 18:22:03"; });
  apply(session, LogEventKind::GameVersion, [](LogEvent& e) { e.text = "0.18.24.1"; });
  apply(session, LogEventKind::EngineVersion, [](LogEvent& e) { e.text = "5.1.1"; });
  apply(session, LogEventKind::LevelWelcome, [](LogEvent& e) { e.map = "Gateway"; });
  apply(session, LogEventKind::ServerInfo, [](LogEvent& e) {
    e.serverId = "7f3a9c21";
    e.serverAddress = "203.0.113.45:7777";
  });
  apply(session, LogEventKind::PawnRestart, [](LogEvent& e) {
    e.pawn = "BP_Dryosaurus_C_2147";
    e.species = "Dryosaurus";
  });
  apply(session, LogEventKind::Presence, [](LogEvent& e) {
    e.presence = 4;
    e.text = "Dryosaurus on \"Gateway\"";
  });
  for (int i = 0; i < 250; ++i) apply_event(session, movement(-123456.789 + i, 234567.891));
  return session;
}

TEST(SessionMessage, EmptySession) {
  EXPECT_EQ(
      session_message(Session{}, true),
      R"({"t":"session","session":0,"gameStarted":null,"version":null,"state":"Unknown",)"
      R"("stateText":null,"connected":false,"map":null,"serverId":null,"serverAddress":null,)"
      R"("serverKey":null,"species":null,"pawn":null,"loggingOn":false,"engine":null,"positions":0})");
  // The short form writes 1 for 250 movements in the next test, yet 0 stays 0, so it still tells
  // none from some.
  EXPECT_EQ(session_message(Session{}, false), session_message(Session{}, true));
}

TEST(SessionMessage, FullAndCompactForms) {
  const Session session = playing_session();
  const std::string head =
      R"({"t":"session","session":1,"gameStarted":"Log file open, 05/01/24 18:22:03","version":"0.18.24.1",)"
      R"("state":"Playing","stateText":"Dryosaurus on \"Gateway\"","connected":true,"map":"Gateway",)"
      R"("serverId":"7f3a9c21","serverAddress":"203.0.113.45:7777","serverKey":"addr:203.0.113.45:7777",)"
      R"("species":"Dryosaurus","pawn":"BP_Dryosaurus_C_2147","loggingOn":true,"engine":"5.1.1",)";
  EXPECT_EQ(session_message(session, true), head + R"("positions":250})");
  EXPECT_EQ(session_message(session, false), head + R"("positions":1})");
}

// Connection data turns null, while the movement count and the logging flag outlast the stay on a
// server.
TEST(SessionMessage, MainMenuDropsTheServerKey) {
  Session session = playing_session();
  apply(session, LogEventKind::Presence, [](LogEvent& e) {
    e.presence = 1;
    e.text = "In the main menu";
  });
  EXPECT_EQ(
      session_message(session, true),
      R"({"t":"session","session":1,"gameStarted":"Log file open, 05/01/24 18:22:03","version":"0.18.24.1",)"
      R"("state":"MainMenu","stateText":"In the main menu","connected":false,"map":null,)"
      R"("serverId":null,"serverAddress":null,"serverKey":null,"species":null,"pawn":null,)"
      R"("loggingOn":true,"engine":"5.1.1","positions":250})");
}

TEST(PosMessage, NullWithoutPosition) {
  EXPECT_EQ(pos_message(Session{}, true), R"({"t":"pos","pos":null})");
  Session session = playing_session();
  apply(session, LogEventKind::LevelWelcome, [](LogEvent& e) { e.map = "Spiro"; });
  // The welcome to another map drops the position, although 250 movements were applied before it.
  EXPECT_EQ(pos_message(session, false), R"({"t":"pos","pos":null})");
}

TEST(PosMessage, FixedDecimalsPerField) {
  Session session;
  apply_event(session, movement(-123456.789, 234567.891));
  EXPECT_EQ(pos_message(session, true),
            R"({"t":"pos","pos":{"time":1714587723.045,"x":-123456.8,"y":234567.9,"z":12345.7,)"
            R"("vx":-12.5,"vy":300.2,"vz":0.0,"yaw":-87.65,"mode":"Walking","live":true}})");

  // An empty mode is still a string; a value that is not finite becomes null.
  LogEvent odd = movement(HUGE_VAL, 0);
  odd.mode.clear();
  odd.time = 0;
  // JSON has no way to write infinity, so null stands in for x while the rest of the position is
  // still given.
  apply_event(session, odd);
  EXPECT_EQ(pos_message(session, false),
            R"({"t":"pos","pos":{"time":0.000,"x":null,"y":0.0,"z":12345.7,)"
            R"("vx":-12.5,"vy":300.2,"vz":0.0,"yaw":-87.65,"mode":"","live":false}})");
}

TEST(TrailMessage, SegmentsWithoutTheEmptyOnes) {
  Session session;
  EXPECT_EQ(trail_message(session), R"({"t":"trail","segments":[]})");

  // Coordinates are rounded to whole units, not cut off: -250.6 becomes -251. The two points are
  // 199.6 apart, enough for both to be kept.
  add_trail_point(session, 100.4, -250.6);
  add_trail_point(session, 300.0, -250.6);
  // This opens an empty segment, which the message leaves out; the far point added below then
  // fills it.
  start_trail_segment(session);
  EXPECT_EQ(trail_message(session), R"({"t":"trail","segments":[[[100,-251],[300,-251]]]})");

  add_trail_point(session, 1e6, 2e6);
  EXPECT_EQ(trail_message(session),
            R"({"t":"trail","segments":[[[100,-251],[300,-251]],[[1000000,2000000]]]})");
}

TEST(Messages, AreValidJson) {
  Session session = playing_session();
  // The trail now ends in an empty segment, so a stray comma from skipping it would fail the
  // parse.
  start_trail_segment(session);
  for (const std::string& text : {session_message(session, true), session_message(session, false),
                                  pos_message(session, true), trail_message(session)}) {
    JsonValue parsed;
    EXPECT_TRUE(parse_json(text, parsed)) << text;
    EXPECT_EQ(parsed.kind, JsonKind::Object);
  }
}

}  // namespace
}  // namespace fernwalk
