/*
 * Feeds hand-made log events into a session and checks the state they leave: server, map, pawn,
 * position and the trail of past movements. Most tests go through apply_event, which updates the
 * fields and passes movements on to the trail; the trail tests also add points directly to reach
 * its size limits. What an event clears differs: a new log starts nearly from scratch, a level
 * welcome drops pawn, position and trail, and the main menu forgets the server but keeps the
 * trail. The last tests cover questions asked of a given state.
 */
#include "tracking/session.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/clock.h"

namespace fernwalk {
namespace {

// Movements share one time unless a test gives another, so distance alone decides what the trail
// does with them.
LogEvent move_to(double x, double y, double time = 1714587723.045) {
  LogEvent event;
  event.kind = LogEventKind::Movement;
  event.time = time;
  event.x = x;
  event.y = y;
  event.z = 50.0;
  event.mode = "Walking";
  return event;
}

LogEvent event_of(LogEventKind kind) {
  LogEvent event;
  event.kind = kind;
  return event;
}

LogEvent text_event(LogEventKind kind, const std::string& text) {
  LogEvent event = event_of(kind);
  event.text = text;
  return event;
}

LogEvent pawn_event(const std::string& pawn) {
  LogEvent event = event_of(LogEventKind::PawnRestart);
  event.pawn = pawn;
  event.species = pawn + " species";
  return event;
}

LogEvent presence_event(std::int32_t code, const std::string& text) {
  LogEvent event = event_of(LogEventKind::Presence);
  event.presence = code;
  event.text = text;
  return event;
}

LogEvent server_event(const std::string& id, const std::string& address) {
  LogEvent event = event_of(LogEventKind::ServerInfo);
  event.serverId = id;
  event.serverAddress = address;
  return event;
}

LogEvent welcome_event(const std::string& map) {
  LogEvent event = event_of(LogEventKind::LevelWelcome);
  event.level = "/Game/Maps/" + map + "/" + map;
  event.map = map;
  return event;
}

// The trail's invariants: never without a segment, only the last may be empty, the count adds up.
void expect_trail_consistent(const Session& session) {
  ASSERT_FALSE(session.trail.empty());
  std::uint64_t points = 0;
  // The last segment is exempt because it is opened before its first point arrives. Comparing i +
  // 1 avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i < session.trail.size(); ++i) {
    if (i + 1 < session.trail.size()) {
      EXPECT_FALSE(session.trail[i].empty()) << "segment " << i;
    }
    points += session.trail[i].size();
  }
  EXPECT_EQ(points, session.trailPoints);
}

// Adds `count` points 100 units apart along a line starting at (x, y).
void add_line(Session& session, std::size_t count, double x, double y) {
  // 100 units is the shortest step that is not ignored, so each later point counts and the totals
  // in the tests are exact. The first point is measured against the trail as it stands: more than
  // 30,000 away, it opens a new segment.
  for (std::size_t i = 0; i < count; ++i)
    add_trail_point(session, x + 100.0 * static_cast<double>(i), y);
}

TEST(SessionTrail, DistanceDecidesBetweenIgnoredJoinedAndBroken) {
  struct Step {
    double dx, dy;
    std::size_t segments;  // after the step
    std::uint64_t points;  // after the step
  };
  // The diagonals show that true distance counts, not the larger axis: 70.6 each way is 99.8, 60
  // and 80 make 100, and 21,300 each way is about 30,123, past the limit although neither axis is.
  // Both limits are inclusive: 100 is added and 30,000 still joins.
  const struct {
    const char* what;
    Step step;
  } cases[] = {
      {"99.9 units away is ignored", {99.9, 0, 1, 1}},
      {"a diagonal 99.8 units away is ignored", {70.6, 70.6, 1, 1}},
      {"exactly 100 is added", {100, 0, 1, 2}},
      {"a 60-80 diagonal is 100 units away", {60, 80, 1, 2}},
      {"exactly 30,000 stays in the segment", {30000, 0, 1, 2}},
      {"a little further starts a new segment", {30000.01, 0, 2, 2}},
      {"a far diagonal starts a new segment", {-21300, -21300, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    apply_event(session, move_to(1000, 2000));
    apply_event(session, move_to(1000 + c.step.dx, 2000 + c.step.dy));
    // The movement itself always counts, whether or not it left a trail point.
    EXPECT_EQ(session.positions, 2u);
    EXPECT_EQ(session.lastMovement.x, 1000 + c.step.dx);
    EXPECT_EQ(session.trail.size(), c.step.segments);
    EXPECT_EQ(session.trailPoints, c.step.points);
    if (c.step.segments == 2) {
      ASSERT_EQ(session.trail[1].size(), 1u);
      EXPECT_EQ(session.trail[1][0].x, 1000 + c.step.dx);
    }
    expect_trail_consistent(session);
  }
}

TEST(SessionTrail, FirstPointAfterClearIsAlwaysAdded) {
  Session session;
  add_line(session, 5, 0, 0);
  apply_event(session, welcome_event("Gateway"));
  EXPECT_EQ(session.trail.size(), 1u);
  EXPECT_EQ(session.trailPoints, 0u);
  // The cleared trail leaves no earlier point to measure from, so this one goes in without a
  // distance test.
  apply_event(session, move_to(10, 10));
  EXPECT_EQ(session.trailPoints, 1u);
  EXPECT_EQ(session.trail.back().back().x, 10);
}

TEST(SessionTrail, CutBackTo59000InOneBlockFromTheOldestPoints) {
  Session session;
  add_line(session, 60000, 0, 0);
  EXPECT_EQ(session.trailPoints, 60000u);
  // This is point 60,001, one over the limit, and it triggers the cut: 60,001 - 59,000 = 1,001
  // points go, indexes 0 to 1,000, which leaves index 1,001 in front. Cutting well below the limit
  // makes room for 1,000 more points before the next cut.
  add_trail_point(session, 60000 * 100.0, 0);
  EXPECT_EQ(session.trailPoints, 59000u);
  ASSERT_EQ(session.trail.size(), 1u);
  EXPECT_EQ(session.trail[0].front().x, 1001 * 100.0);  // the 1,001 oldest went
  EXPECT_EQ(session.trail[0].back().x, 60000 * 100.0);
  // The next point does not trim again.
  add_trail_point(session, 60001 * 100.0, 0);
  EXPECT_EQ(session.trailPoints, 59001u);
  expect_trail_consistent(session);
}

TEST(SessionTrail, ShortOldestSegmentIsRemovedWhole) {
  Session session;
  add_line(session, 500, 0, 0);
  add_line(session, 59500, 0, 1e6);  // more than 30,000 away: a second segment
  ASSERT_EQ(session.trail.size(), 2u);
  EXPECT_EQ(session.trailPoints, 60000u);
  // The cut wants 1,001 points but takes them from the oldest segment alone. That one has 500, so
  // it goes whole and 59,501 points remain, above 59,000 yet within the limit.
  add_trail_point(session, 59500 * 100.0, 1e6);
  // Only the 500 points of the oldest segment could go.
  EXPECT_EQ(session.trailPoints, 60001u - 500u);
  ASSERT_EQ(session.trail.size(), 1u);
  EXPECT_EQ(session.trail[0].front().y, 1e6);
  expect_trail_consistent(session);
  add_trail_point(session, 59501 * 100.0, 1e6);
  EXPECT_EQ(session.trailPoints, 59502u);
}

TEST(SessionTrail, LongOldestSegmentLosesOnlyItsOldestPoints) {
  Session session;
  add_line(session, 2000, 0, 0);
  add_line(session, 58000, 0, 1e6);
  // Here the oldest segment has more than the 1,001 points to remove, so it stays with 2,000 -
  // 1,001 = 999. The second segment keeps all its 58,001.
  add_trail_point(session, 58000 * 100.0, 1e6);
  EXPECT_EQ(session.trailPoints, 59000u);
  ASSERT_EQ(session.trail.size(), 2u);
  EXPECT_EQ(session.trail[0].size(), 999u);
  EXPECT_EQ(session.trail[0].front().x, 1001 * 100.0);
  expect_trail_consistent(session);
}

TEST(SessionTrail, SegmentOperations) {
  Session session;
  start_trail_segment(session);  // nothing to close yet
  EXPECT_EQ(session.trail.size(), 1u);
  add_line(session, 3, 0, 0);
  start_trail_segment(session);
  start_trail_segment(session);  // the new one is still empty
  EXPECT_EQ(session.trail.size(), 2u);
  add_line(session, 2, 0, 0);
  // Clearing leaves one empty segment, not none, which keeps the rule that a trail has at least
  // one segment.
  clear_trail(session);
  EXPECT_EQ(session.trail.size(), 1u);
  EXPECT_TRUE(session.trail[0].empty());
  EXPECT_EQ(session.trailPoints, 0u);
}

TEST(SessionEvents, PawnChangesSplitTheTrail) {
  Session session;
  apply_event(session, pawn_event("BP_Dryo_C_1"));  // differs from the empty pawn, trail empty
  EXPECT_EQ(session.trail.size(), 1u);
  EXPECT_EQ(session.pawn, "BP_Dryo_C_1");
  EXPECT_EQ(session.species, "BP_Dryo_C_1 species");
  apply_event(session, move_to(0, 0));
  apply_event(session, pawn_event("BP_Dryo_C_1"));  // same pawn: same line
  EXPECT_EQ(session.trail.size(), 1u);
  // Another pawn's path must not be joined to the earlier one, so a segment is opened. It stays
  // empty until a movement arrives, which is why the next pawn change adds none.
  apply_event(session, pawn_event("BP_Stego_C_2"));
  EXPECT_EQ(session.trail.size(), 2u);
  apply_event(session, pawn_event("BP_Tenonto_C_3"));  // last segment still empty
  EXPECT_EQ(session.trail.size(), 2u);
  EXPECT_EQ(session.pawn, "BP_Tenonto_C_3");
  expect_trail_consistent(session);
}

TEST(SessionEvents, LevelWelcomeStartsAFreshMap) {
  Session session;
  apply_event(session, pawn_event("BP_Dryo_C_1"));
  apply_event(session, move_to(0, 0));
  apply_event(session, move_to(500, 0));
  // Position and trail belong to the map left behind, so both go. The movement counter runs on,
  // because it is not tied to a map.
  apply_event(session, welcome_event("Gateway"));
  EXPECT_EQ(session.map, "Gateway");
  EXPECT_TRUE(session.connected);
  EXPECT_EQ(session.pawn, "");
  EXPECT_EQ(session.species, "");
  EXPECT_FALSE(session.hasPosition);
  EXPECT_EQ(session.positions, 2u);  // earlier movements still count
  EXPECT_EQ(session.trailPoints, 0u);
  EXPECT_EQ(session.trail.size(), 1u);
}

TEST(SessionEvents, ServerFields) {
  const struct {
    const char* what;
    std::string known_id, known_address;
    LogEvent event;
    std::string id, address;
  } cases[] = {
      {"join line fills both", "", "", server_event("7f3a", "203.0.113.45:7777"), "7f3a",
       "203.0.113.45:7777"},
      {"join line never overwrites a known address", "old", "198.51.100.1:7777",
       server_event("7f3a", "203.0.113.45:7777"), "7f3a", "198.51.100.1:7777"},
      {"browse line always replaces the address", "old", "198.51.100.1:7777",
       server_event("", "203.0.113.45:7777"), "old", "203.0.113.45:7777"},
      {"browse line on an empty session", "", "", server_event("", "203.0.113.45"), "",
       "203.0.113.45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    // The known values are set directly, so only the event under test acts on them. A join line
    // sets the id and fills the address only if it is empty; a browse line leaves the id alone and
    // replaces the address.
    session.serverId = c.known_id;
    session.serverAddress = c.known_address;
    apply_event(session, c.event);
    EXPECT_EQ(session.serverId, c.id);
    EXPECT_EQ(session.serverAddress, c.address);
  }
}

TEST(SessionEvents, MainMenuForgetsTheServerButKeepsTheTrail) {
  Session session;
  apply_event(session, welcome_event("Gateway"));
  apply_event(session, server_event("7f3a", "203.0.113.45:7777"));
  apply_event(session, pawn_event("BP_Dryo_C_1"));
  apply_event(session, move_to(0, 0));
  LogEvent released = event_of(LogEventKind::MouseCapture);
  released.menuOpen = true;
  apply_event(session, released);
  apply_event(session, presence_event(4, "Dryo on Gateway"));
  EXPECT_EQ(session.state, 4);
  EXPECT_EQ(session.map, "Gateway");  // other states keep the server

  // State 1 clears what belongs to the server. The position and the trail stay, so the last path
  // can still be read afterwards.
  apply_event(session, presence_event(1, "In the main menu"));
  EXPECT_EQ(session.state, 1);
  EXPECT_EQ(session.stateText, "In the main menu");
  EXPECT_FALSE(session.connected);
  EXPECT_FALSE(session.menuOpen);
  EXPECT_EQ(session.serverId, "");
  EXPECT_EQ(session.serverAddress, "");
  EXPECT_EQ(session.map, "");
  EXPECT_EQ(session.species, "");
  EXPECT_EQ(session.pawn, "");
  EXPECT_TRUE(session.hasPosition);
  EXPECT_EQ(session.lastMovement.kind, LogEventKind::Movement);
  EXPECT_EQ(session.trailPoints, 1u);
}

TEST(SessionEvents, LogOpenedStartsTheNextSession) {
  Session session;
  apply_event(session, text_event(LogEventKind::LogOpened, "Log file open, 05/01/24 18:22:03"));
  EXPECT_EQ(session.sessionNumber, 1u);

  // The fields are given values first, since a missed reset would otherwise hide behind a default.
  // Logging is not raised by its own event here: the movements turn it on.
  apply_event(session, welcome_event("Gateway"));
  apply_event(session, server_event("7f3a", "203.0.113.45:7777"));
  apply_event(session, pawn_event("BP_Dryo_C_1"));
  apply_event(session, move_to(0, 0));
  apply_event(session, move_to(5000, 0));
  apply_event(session, presence_event(4, "x"));
  apply_event(session, text_event(LogEventKind::GameVersion, "0.18.24.1"));
  apply_event(session, text_event(LogEventKind::EngineVersion, "5.1.1"));
  LogEvent released = event_of(LogEventKind::MouseCapture);
  released.menuOpen = true;
  apply_event(session, released);

  apply_event(session, text_event(LogEventKind::LogOpened, "Log file open, 05/02/24 09:00:00"));
  EXPECT_EQ(session.sessionNumber, 2u);
  EXPECT_EQ(session.gameStarted, "Log file open, 05/02/24 09:00:00");
  for (const std::string* text :
       {&session.version, &session.map, &session.serverId, &session.serverAddress,
        &session.stateText, &session.species, &session.pawn, &session.engine}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_EQ(session.state, 0);
  EXPECT_FALSE(session.connected);
  EXPECT_FALSE(session.loggingOn);
  EXPECT_FALSE(session.menuOpen);
  EXPECT_FALSE(session.hasPosition);
  EXPECT_EQ(session.lastMovement.kind, LogEventKind::None);
  // Unlike a level welcome, a new log also sets the count back to zero.
  EXPECT_EQ(session.positions, 0u);
  EXPECT_EQ(session.trail.size(), 1u);
  EXPECT_TRUE(session.trail[0].empty());
  EXPECT_EQ(session.trailPoints, 0u);
}

TEST(SessionEvents, SimpleFields) {
  Session session;
  apply_event(session, text_event(LogEventKind::GameVersion, "0.18.24.1"));
  EXPECT_EQ(session.version, "0.18.24.1");
  apply_event(session, text_event(LogEventKind::EngineVersion, "5.1.1"));
  EXPECT_EQ(session.engine, "5.1.1");

  LogEvent mouse = event_of(LogEventKind::MouseCapture);
  mouse.menuOpen = true;
  apply_event(session, mouse);
  EXPECT_TRUE(session.menuOpen);
  mouse.menuOpen = false;
  apply_event(session, mouse);
  EXPECT_FALSE(session.menuOpen);

  EXPECT_FALSE(session.loggingOn);
  apply_event(session, event_of(LogEventKind::MovementLoggingRaised));
  EXPECT_TRUE(session.loggingOn);

  // A movement line proves that its logging is on, so it raises the flag without the separate
  // event.
  Session moved;
  apply_event(moved, move_to(1, 2));
  EXPECT_TRUE(moved.loggingOn);
  EXPECT_TRUE(moved.hasPosition);
  EXPECT_EQ(moved.lastMovement.mode, "Walking");
}

TEST(SessionQueries, LegacyEngine) {
  // The leading digit decides, and only when it is the whole text or a dot follows it. `45.0`
  // starts with 4 but is not version 4, and an empty text, as before any engine line, is not
  // legacy.
  const std::pair<const char*, bool> engines[] = {
      {"4.27.2-18319896+++UE4+Release-4.27", true},
      {"4", true},
      {"3", true},
      {"0.1", true},
      {"5.1.1", false},
      {"5", false},
      {"", false},
      {"45.0", false},  // second byte not a dot
      {"4-27", false},
      {"A.1", false},
  };
  for (const auto& [engine, legacy] : engines) {
    Session session;
    session.engine = engine;
    EXPECT_EQ(is_legacy_engine(session), legacy) << engine;
  }
}

TEST(SessionQueries, ServerKey) {
  Session session;
  session.serverAddress = "203.0.113.45:7777";
  EXPECT_EQ(server_key(session), "");  // not connected
  session.connected = true;
  EXPECT_EQ(server_key(session), "addr:203.0.113.45:7777");
  session.serverAddress.clear();
  EXPECT_EQ(server_key(session), "");
}

TEST(SessionQueries, LiveWithinFiveSecondsEitherWay) {
  Session session;
  session.lastMovement.time = 1000.0;
  EXPECT_FALSE(is_live(session, 1000.0));  // no position yet
  session.hasPosition = true;
  EXPECT_TRUE(is_live(session, 1000.0));
  EXPECT_TRUE(is_live(session, 1005.0));
  // The gap counts in both directions, so a time stamp up to five seconds ahead of the clock is
  // still live. Exactly 5 is inside; 5.001 is not.
  EXPECT_TRUE(is_live(session, 995.0));
  EXPECT_FALSE(is_live(session, 1005.001));
  EXPECT_FALSE(is_live(session, 994.999));
  session.lastMovement.time = 0.0;  // a line without a time stamp
  // A time of 0.0 stands for a missing time stamp, so the zero gap to a clock of 0.0 must not
  // count as live.
  EXPECT_FALSE(is_live(session, 0.0));

  session.lastMovement.time = wall_clock_seconds();
  EXPECT_TRUE(is_live(session));
  session.lastMovement.time = 1000.0;
  EXPECT_FALSE(is_live(session));
}

}  // namespace
}  // namespace fernwalk
