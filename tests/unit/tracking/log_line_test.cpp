/*
 * Pins down what parse_log_line, parse_log_timestamp, is_interesting_line and the small naming
 * functions return for exact input text. Most line tests are tables of Case rows: a helper builds
 * the expected LogEvent, expect_events walks the rows, and expect_event parses each line and
 * compares the result field by field. For a line that does yield an event, expect_event also
 * demands that is_interesting_line keeps it, so the parser and the pre-selection cannot drift
 * apart unnoticed. The later tests call the timestamp, species, map, state and filter functions
 * directly.
 */
#include "tracking/log_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/interesting_markers.h"

namespace fernwalk {
namespace {

// 2024-05-01 18:22:03 UTC, the stamp most lines below carry.
constexpr double stamp = 1714587723.0;
// Must name the same moment as stamp. The extra :045 is milliseconds, which is why the helpers
// below expect stamp + 0.045; changing one means changing the others.
constexpr const char* prefix = "[2024.05.01-18.22.03:045][123]";

// The prefix goes directly before the text, so a marker in rest never stands at the start of the
// line. Rules that need the start of the line are therefore fed raw strings instead.
std::string stamped(const std::string& rest) { return prefix + rest; }

struct Case {
  // Shown in the trace of a failed check, so it should say which rule the row exercises.
  std::string what;
  std::string line;
  LogEvent expected;  // kind None: the line yields no event
};

// A default event, compared in full like any other. A rejected line must therefore leave no
// half-filled fields behind, and even its time stays at the default although the line may carry a
// valid stamp.
LogEvent none() { return {}; }

// Takes the time as an argument because a movement line without a stamp is still accepted, with
// time 0.
LogEvent movement(double time, double x, double y, double z, double vx, double vy, double vz,
                  double yaw, std::string mode) {
  LogEvent event;
  event.kind = LogEventKind::Movement;
  event.time = time;
  event.x = x, event.y = y, event.z = z;
  event.vx = vx, event.vy = vy, event.vz = vz;
  event.yaw = yaw;
  event.mode = std::move(mode);
  return event;
}

// Base for the smaller helpers below. Fields they do not set keep their defaults, and expect_event
// checks those too, so a parser that fills an extra field fails the row.
LogEvent with_kind(LogEventKind kind, double time) {
  LogEvent event;
  event.kind = kind;
  event.time = time;
  return event;
}

// The time is 0 because this line is recognised only at the very start, which leaves no room for a
// bracketed stamp.
LogEvent opened(std::string text) {
  LogEvent event = with_kind(LogEventKind::LogOpened, 0.0);
  event.text = std::move(text);
  return event;
}

// Fixes the time to that of prefix, so the matching line has to be built with stamped(). The same
// holds for the level, presence, server and mouse helpers.
LogEvent pawn(std::string name, std::string species) {
  LogEvent event = with_kind(LogEventKind::PawnRestart, stamp + 0.045);
  event.pawn = std::move(name);
  event.species = std::move(species);
  return event;
}

// Holds both the path as logged and the short map name taken from it, so a level row also covers
// the name extraction.
LogEvent level(std::string path, std::string map) {
  LogEvent event = with_kind(LogEventKind::LevelWelcome, stamp + 0.045);
  event.level = std::move(path);
  event.map = std::move(map);
  return event;
}

// The code uses the numbering that state_name turns into words: 1 main menu, 2 selecting, 3
// loading, 4 playing, 5 other.
LogEvent presence(std::string text, std::int32_t code) {
  LogEvent event = with_kind(LogEventKind::Presence, stamp + 0.045);
  event.text = std::move(text);
  event.presence = code;
  return event;
}

// The address is one string, the ip and port joined by a colon. Browse lines carry no id, so their
// rows pass an empty one.
LogEvent server(std::string id, std::string address) {
  LogEvent event = with_kind(LogEventKind::ServerInfo, stamp + 0.045);
  event.serverId = std::move(id);
  event.serverAddress = std::move(address);
  return event;
}

// The time is a parameter because an engine version line begins with its marker and has no stamp,
// while a game version line has one.
LogEvent text_event(LogEventKind kind, double time, std::string text) {
  LogEvent event = with_kind(kind, time);
  event.text = std::move(text);
  return event;
}

// menu_open is the reverse of capture: false when the mouse is held by the viewport, true when it
// is released.
LogEvent mouse(bool menu_open) {
  LogEvent event = with_kind(LogEventKind::MouseCapture, stamp + 0.045);
  event.menuOpen = menu_open;
  return event;
}

// Uses EXPECT checks throughout, so one bad row reports each field that differs and the remaining
// rows still run. A field newly added to LogEvent needs a line here, or no row will notice it.
void expect_event(const Case& c) {
  SCOPED_TRACE(c.what + "\n  line: " + c.line);
  const LogEvent actual = parse_log_line(c.line);
  const LogEvent& expected = c.expected;
  EXPECT_EQ(actual.kind, expected.kind);
  // The time is a sum of whole seconds and a fraction, so a few units in the last place are
  // tolerated. Coordinates, velocities and yaw below use plain equality: the parsed number must be
  // exactly the value of the literal in the row.
  EXPECT_DOUBLE_EQ(actual.time, expected.time);
  EXPECT_EQ(actual.x, expected.x);
  EXPECT_EQ(actual.y, expected.y);
  EXPECT_EQ(actual.z, expected.z);
  EXPECT_EQ(actual.vx, expected.vx);
  EXPECT_EQ(actual.vy, expected.vy);
  EXPECT_EQ(actual.vz, expected.vz);
  EXPECT_EQ(actual.yaw, expected.yaw);
  EXPECT_EQ(actual.mode, expected.mode);
  EXPECT_EQ(actual.pawn, expected.pawn);
  EXPECT_EQ(actual.species, expected.species);
  EXPECT_EQ(actual.level, expected.level);
  EXPECT_EQ(actual.map, expected.map);
  EXPECT_EQ(actual.serverId, expected.serverId);
  EXPECT_EQ(actual.serverAddress, expected.serverAddress);
  EXPECT_EQ(actual.presence, expected.presence);
  EXPECT_EQ(actual.text, expected.text);
  EXPECT_EQ(actual.menuOpen, expected.menuOpen);
  // Whatever the parser can use must survive the reader's pre-selection.
  if (actual.kind != LogEventKind::None) {
    // The check goes one way only. The filter may keep lines the parser then rejects, but a line
    // it drops would lose its event.
    EXPECT_TRUE(is_interesting_line(c.line));
  }
}

void expect_events(const std::vector<Case>& cases) {
  for (const Case& c : cases) expect_event(c);
}

// A movement line as the game writes it, with the parts a case wants to vary.
std::string move_line(
    const std::string& velocity = "X=-12.500 Y=300.250 Z=0.000",
    const std::string& position = "X=-123456.789 Y=234567.891 Z=12345.678",
    const std::string& rotation = "Rotation R(P=0.000000 Y=-87.654321 R=0.000000)",
    const std::string& tail = " Mode Walking Flags 0x00 ClientLoc X=0 Y=0") {
  // Acceleration comes first with its own X=, Y= and Z=, all zero. A parser that took the first X=
  // in the line would read 0 instead of the velocity, so the search has to be tied to "Velocity
  // X=".
  return stamped(
      "LogNetPlayerMovement: VeryVerbose: ClientMove Time 123.45 Acceleration X=0.000 "
      "Y=0.000 Z=0.000 Velocity " +
      velocity + " Position " + position + " " + rotation + tail);
}

// Covers how far each number reaches and how the optional parts behave. With "X=1.2.3 Y=9 Z=8" the
// velocity is 1.2, 9, 8: the conversion stops at the second dot, but the whole run of number bytes
// is used up. Yaw is lenient and falls back to 0, while the mode must be present though its token
// may be empty.
TEST(ParseLogLine, MovementLines) {
  const double t = stamp + 0.045;
  expect_events({
      {"a full movement line", move_line(),
       movement(t, -123456.789, 234567.891, 12345.678, -12.5, 300.25, 0.0, -87.654321, "Walking")},
      {"the velocity's X= is the one in \"Velocity X=\", not acceleration's",
       move_line("X=4 Y=5 Z=6"),
       movement(t, -123456.789, 234567.891, 12345.678, 4, 5, 6, -87.654321, "Walking")},
      {"a leading plus and exponents convert as strtod would", move_line("X=+12.5 Y=1e5 Z=-2.5E-1"),
       movement(t, -123456.789, 234567.891, 12345.678, 12.5, 100000, -0.25, -87.654321, "Walking")},
      {"1.2.3 reads as 1.2 and the next read starts after the whole run",
       move_line("X=1.2.3 Y=9 Z=8"),
       movement(t, -123456.789, 234567.891, 12345.678, 1.2, 9, 8, -87.654321, "Walking")},
      {"an exponent without digits stops the conversion before it", move_line("X=3e Y=4 Z=5"),
       movement(t, -123456.789, 234567.891, 12345.678, 3, 4, 5, -87.654321, "Walking")},
      {"yaw at the rotation's start",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(Y=45.5 P=1 R=2)"),
       movement(t, 4, 5, 6, 1, 2, 3, 45.5, "Walking")},
      {"no Y= in the rotation gives yaw 0",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(P=1 R=2)"),
       movement(t, 4, 5, 6, 1, 2, 3, 0, "Walking")},
      {"a Y= glued to a letter is not the yaw",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(P=1 RY=30)"),
       movement(t, 4, 5, 6, 1, 2, 3, 0, "Walking")},
      {"a glued Y= is skipped for a later free one",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(PY=30 Y=60)"),
       movement(t, 4, 5, 6, 1, 2, 3, 60, "Walking")},
      {"an unreadable yaw gives 0 and keeps the line",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(P=1 Y=- R=2)"),
       movement(t, 4, 5, 6, 1, 2, 3, 0, "Walking")},
      {"the mode token may be empty",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(P=0 Y=1 R=0)", " Mode "),
       movement(t, 4, 5, 6, 1, 2, 3, 1, "")},
      {"the mode token ends at a tab and keeps punctuation",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(P=0 Y=1 R=0)",
                 " Mode Falling,(x)\tmore"),
       movement(t, 4, 5, 6, 1, 2, 3, 1, "Falling,(x)")},
      {"a line without a time stamp still moves",
       "LogNetPlayerMovement: VeryVerbose: ClientMove Time 1 Velocity X=1 Y=2 Z=3 Position X=4 "
       "Y=5 Z=6 Rotation R(P=0 Y=7 R=0) Mode Swimming\r",
       movement(0, 4, 5, 6, 1, 2, 3, 7, "Swimming")},
  });
}

// The parts must come in the order velocity, position, rotation, mode, since each is looked for
// after the one before. One missing part or unreadable coordinate discards the whole event,
// numbers already read included. Once "ClientMove Time" is seen the line belongs to the movement
// rule, even if a level marker follows.
TEST(ParseLogLine, MovementLinesThatYieldNothing) {
  expect_events({
      {"no Velocity X=", stamped("LogNetPlayerMovement: ClientMove Time 1 Position X=1 Y=2 Z=3"),
       none()},
      {"a lone plus converts nothing", move_line("X=+ Y=2 Z=3"), none()},
      {"no number bytes after X=", move_line("X=abc Y=2 Z=3"), none()},
      {"velocity Z missing", move_line("X=1 Y=2"), none()},
      {"no Position X= after the velocity",
       stamped(
           "ClientMove Time 1 Position X=4 Y=5 Z=6 Velocity X=1 Y=2 Z=3 Rotation R(Y=1) Mode W"),
       none()},
      {"position number fails", move_line("X=1 Y=2 Z=3", "X=4 Y=. Z=6"), none()},
      {"no rotation", move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rot(Y=1)"), none()},
      {"rotation never closed",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(P=0 Y=1", " Mode W"), none()},
      {"no Mode after the rotation even though every number parsed",
       move_line("X=1 Y=2 Z=3", "X=4 Y=5 Z=6", "Rotation R(P=0 Y=1 R=0)", " Flags 0"), none()},
      {"a Mode before the rotation does not count",
       stamped("ClientMove Time 1 Mode Walking Velocity X=1 Y=2 Z=3 Position X=4 Y=5 Z=6 "
               "Rotation R(Y=1)"),
       none()},
      {"a failed movement line is not tried against later rules",
       stamped("LogNet: ClientMove Time 1 Welcomed by server (Level: /Game/Maps/Gateway/Gateway)"),
       none()},
  });
}

// The text is kept whole apart from trailing blanks and carriage returns, which are removed in any
// mix: "  \r \r" goes completely, a tab does not.
TEST(ParseLogLine, LogOpenedLines) {
  expect_events({
      {"trailing blanks and carriage returns go", "Log file open, 05/01/24 18:22:03  \r \r",
       opened("Log file open, 05/01/24 18:22:03")},
      {"tabs stay", "Log file open,\t", opened("Log file open,\t")},
      {"only at the start of a line", stamped("Log file open, 05/01/24 18:22:03"), none()},
      {"a movement marker wins over the log-open test",
       "Log file open, ClientMove Time Velocity X=1 Y=2 Z=3", none()},
  });
}

// The name runs from just after the marker's blank to the next blank, then loses its trailing
// commas. "BP_Alpha_Beta_C_2147,," becomes "BP_Alpha_Beta_C_2147", which gives the species "Alpha
// Beta". The commas must go before the test for None, or "None," would pass as a pawn.
TEST(ParseLogLine, PawnRestartLines) {
  const std::string head = "LogPlayerController: Display: ClientRestart_Implementation ";
  expect_events({
      {"pawn with class and instance", stamped(head + "BP_Dryosaurus_C_2147483621"),
       pawn("BP_Dryosaurus_C_2147483621", "Dryosaurus")},
      {"trailing commas go one by one", stamped(head + "BP_Alpha_Beta_C_2147,, Possess"),
       pawn("BP_Alpha_Beta_C_2147", "Alpha Beta")},
      {"None with a comma", stamped(head + "None, Possess"), none()},
      {"lower-case none", stamped(head + "none"), none()},
      {"a blank right after the marker gives an empty name", stamped(head + " BP_X_C_1"), none()},
      {"only commas", stamped(head + ",,,"), none()},
      {"no LogPlayerController", stamped("LogPawn: ClientRestart_Implementation BP_X_C_1"), none()},
      {"marker without its blank", stamped("LogPlayerController: ClientRestart_Implementation"),
       none()},
  });
}

// The path ends at the first comma or closing bracket, or at the end of the line if neither comes.
// From "/Game/Maps/Spiro/Spiro.Spiro" the map is what follows the last slash, cut at the dot:
// "Spiro". A carriage return is not trimmed here, so it shows up in both fields.
TEST(ParseLogLine, LevelWelcomeLines) {
  const std::string head = "LogNet: Welcomed by server (Level: ";
  expect_events({
      {"path ends at a comma", stamped(head + "/Game/Maps/Gateway/Gateway, Game: /Script/TI.Mode)"),
       level("/Game/Maps/Gateway/Gateway", "Gateway")},
      {"path ends at a bracket", stamped(head + "/Game/Maps/Spiro/Spiro.Spiro)"),
       level("/Game/Maps/Spiro/Spiro.Spiro", "Spiro")},
      {"a carriage return belongs to the path", stamped(head + "/Game/Maps/Gateway\r"),
       level("/Game/Maps/Gateway\r", "Gateway\r")},
      {"empty path", stamped(head + ") more"), none()},
      {"no (Level: ", stamped("LogNet: Welcomed by server, Level /Game/Maps/Gateway"), none()},
      {"a failed level line is not tried as presence",
       stamped("Welcomed by server Rich presence: x (steam_display=TI_Loading)"), none()},
  });
}

// The text lies between the presence marker and the last " (steam_display=", whose leading blank
// is part of it. The two markers may not share a blank: two blanks before the bracket give an
// empty text, one gives no event. The display value loses at most one "#" and must then match as a
// whole, so "##TI_MainMenu" leaves "#TI_MainMenu" and gets code 5 rather than 1.
TEST(ParseLogLine, PresenceLines) {
  const std::string head = "LogTheIsleOnline: Rich presence: ";
  expect_events({
      {"main menu with #", stamped(head + "In the main menu (steam_display=#TI_MainMenu)"),
       presence("In the main menu", 1)},
      {"selecting", stamped(head + "Choosing (steam_display=TI_Selecting)"),
       presence("Choosing", 2)},
      {"loading after #", stamped(head + "Loading in (steam_display=#TI_Loading) extra"),
       presence("Loading in", 3)},
      {"surviving", stamped(head + "Dryosaurus on Gateway (steam_display=#TI_Surviving)"),
       presence("Dryosaurus on Gateway", 4)},
      {"playing counts as surviving", stamped(head + "x (steam_display=TI_Playing)"),
       presence("x", 4)},
      {"unknown display", stamped(head + "x (steam_display=#TI_Spectating)"), presence("x", 5)},
      {"empty display", stamped(head + "x (steam_display=)"), presence("x", 5)},
      {"only one # is dropped", stamped(head + "x (steam_display=##TI_MainMenu)"),
       presence("x", 5)},
      {"whole comparison", stamped(head + "x (steam_display=TI_MainMenuX)"), presence("x", 5)},
      {"the last display marker counts",
       stamped(head + "a (steam_display=b) c (steam_display=#TI_Loading)"),
       presence("a (steam_display=b) c", 3)},
      {"empty text", stamped(head + " (steam_display=#TI_Loading)"), presence("", 3)},
      {"the marker's own blank cannot start the display marker",
       stamped(head + "(steam_display=#TI_Loading)"), none()},
      {"display marker before the presence text",
       stamped("x (steam_display=#TI_Loading) Rich presence: y"), none()},
      {"display never closed", stamped(head + "x (steam_display=#TI_Loading"), none()},
      {"no display at all", stamped(head + "x"), none()},
      {"without its blank it is no presence line",
       stamped("Rich presence:x (steam_display=#TI_Loading)"), none()},
  });
}

// Tokens end at white space, not at punctuation. "Port=7777)" therefore yields "7777)", and only a
// field after the port, such as Queue, keeps the bracket out of the address. ServerId= counts
// after a blank or an opening bracket, so "OldServerId=zz" is passed over. Ip is searched for
// after the id, and an empty id, ip or port cancels the event.
TEST(ParseLogLine, ServerJoinLines) {
  const std::string head = "LogTheIsleJoin: queue join response: Success ";
  expect_events({
      {"bracketed fields", stamped(head + "(ServerId=7f3a9c21 Ip=203.0.113.45 Port=7777 Queue=0)"),
       server("7f3a9c21", "203.0.113.45:7777")},
      {"punctuation belongs to the token", stamped(head + "(ServerId=ab, Ip=10.0.0.1 Port=7777)"),
       server("ab,", "10.0.0.1:7777)")},
      {"ServerId= after another byte is skipped for a later one",
       stamped(head + "OldServerId=zz ServerId=9 Ip=10.0.0.1 Port=1"), server("9", "10.0.0.1:1")},
      {"ServerId= at the start of the line is not accepted",
       "ServerId=9 Ip=10.0.0.1 Port=1 queue join response", none()},
      {"no Ip", stamped(head + "(ServerId=9 Port=1)"), none()},
      {"no Port", stamped(head + "(ServerId=9 Ip=10.0.0.1)"), none()},
      {"Ip only before ServerId", stamped("queue join response Ip=1.2.3.4 Port=1 (ServerId=9)"),
       none()},
      {"empty ip", stamped(head + "(ServerId=9 Ip= Port=7777)"), none()},
      {"empty id", stamped(head + "(ServerId= Ip=1.2.3.4 Port=7777)"), none()},
      {"a bracket alone is a port token", stamped(head + "(ServerId=9 Ip=1.2.3.4 Port=)"),
       server("9", "1.2.3.4:)")},
      {"port token truly empty", stamped(head + "(ServerId=9 Ip=1.2.3.4 Port=\t)"), none()},
  });
}

TEST(ParseLogLine, ServerBrowseLines) {
  const std::string head = "LogNet: Browse: ";
  expect_events({
      {"address with port", stamped(head + "203.0.113.45:7777//Game/Maps/Gateway/Gateway?Name=P"),
       server("", "203.0.113.45:7777")},
      {"address without port", stamped(head + "203.0.113.45/Game/Maps/Gateway"),
       server("", "203.0.113.45")},
      {"groups are not range-checked", stamped(head + "999.999.999.999:1/x"),
       server("", "999.999.999.999:1")},
      {"colon without port digits", stamped(head + "203.0.113.45:/x"), none()},
      {"three groups", stamped(head + "203.0.113/x"), none()},
      {"five groups", stamped(head + "1.2.3.4.5/x"), none()},
      {"four-digit group", stamped(head + "1234.0.0.1/x"), none()},
      {"letters in the port", stamped(head + "1.2.3.4:77a/x"), none()},
      {"host name", stamped(head + "isle.example.net:7777/x"), none()},
      {"a map path is no address", stamped(head + "/Game/Maps/Entry?closed"), none()},
      {"no slash", stamped(head + "203.0.113.45:7777"), none()},
  });
}

TEST(ParseLogLine, VersionLines) {
  expect_events({
      {"movement logging raised",
       stamped("LogHAL: Log category LogNetPlayerMovement verbosity has been "
               "raised to VeryVerbose."),
       with_kind(LogEventKind::MovementLoggingRaised, 0)},
      {"another category raised",
       stamped("LogHAL: Log category LogPlayerController verbosity has been "
               "raised to Verbose."),
       none()},
      {"engine version", "LogInit: Engine Version: 5.1.1-0+++UE5+Release-5.1",
       text_event(LogEventKind::EngineVersion, 0, "5.1.1")},
      {"engine version keeps trailing dots", "LogInit: Engine Version: 4.27.",
       text_event(LogEventKind::EngineVersion, 0, "4.27.")},
      {"engine version must begin the line", stamped("LogInit: Engine Version: 5.1.1"), none()},
      {"empty engine version", "LogInit: Engine Version: -1", none()},
      {"game version", stamped("LogNetVersion: TheIsle 0.18.24.1, NetCL: 0, EngineNetVer: 30"),
       text_event(LogEventKind::GameVersion, stamp + 0.045, "0.18.24.1")},
      {"game version loses trailing dots", stamped("LogNetVersion: TheIsle 1.2."),
       text_event(LogEventKind::GameVersion, stamp + 0.045, "1.2")},
      {"project version",
       stamped("LogNetVersion: Set ProjectVersion to 0.18.24.1. Checksum follows."),
       text_event(LogEventKind::GameVersion, stamp + 0.045, "0.18.24.1")},
      {"a lone dot", stamped("LogNetVersion: TheIsle ."), none()},
      {"neither version marker", stamped("LogNetVersion: Checksum 12345"), none()},
  });
}

// The decision rests on the 18 bytes after the first arrow, the length of "CapturePermanently".
// Longer mode names with that beginning count as captured; a shorter remainder such as
// "CapturePerman" counts as released. The old mode, left of the arrow, plays no part.
TEST(ParseLogLine, MouseCaptureLines) {
  const std::string head = "LogViewport: Display: Viewport MouseCaptureMode Changed, ";
  expect_events({
      {"captured", stamped(head + "CaptureDuringMouseDown -> CapturePermanently"), mouse(false)},
      {"a longer mode with the same 18 bytes is captured",
       stamped(head + "NoCapture -> CapturePermanently_IncludingInitialMouseDown"), mouse(false)},
      {"released", stamped(head + "CapturePermanently -> NoCapture"), mouse(true)},
      {"fewer than 18 bytes left", stamped(head + "x -> CapturePerman"), mouse(true)},
      {"the first arrow anywhere in the line",
       stamped("LogViewport: a -> NoCapture MouseCaptureMode Changed, b -> CapturePermanently"),
       mouse(true)},
      {"no LogViewport", stamped("LogSlate: MouseCaptureMode Changed, a -> NoCapture"), none()},
      {"no arrow", stamped(head + "NoCapture"), none()},
  });
}

// A valid stamp alone makes no event: the noise line is stamped, yet its result is the untouched
// default, time included.
TEST(ParseLogLine, LinesWithoutEvents) {
  expect_events({
      {"empty", "", none()},
      {"noise", stamped("LogStreaming: Display: Flushing async loaders."), none()},
      {"server move of another pawn",
       stamped("LogNetPlayerMovement: VeryVerbose: ServerMove Time 1"), none()},
  });
}

// Seconds are counted from 1970 in UTC and may be negative. The rows around the end of February
// check the leap rule: 2000 and 1600 have a 29 February, 2100 has none.
TEST(ParseLogTimestamp, KnownDates) {
  struct Stamp {
    const char* line;
    double seconds;
  };
  // The day is checked only against 1 to 31, not against its month, so 2024.02.31 lands two days
  // after 29 February, on 2 March. Hours, minutes and seconds are simply multiplied and added.
  const Stamp stamps[] = {
      {"[1970.01.01-00.00.00:000]x", 0.0},
      {"[1969.12.31-23.59.59:000]x", -1.0},
      {"[2000.03.01-00.00.00:000]x", 951868800.0},
      {"[2024.02.29-00.00.00:000]x", 1709164800.0},
      {"[2024.05.01-18.22.03:045][123]LogTemp: x", 1714587723.045},
      {"[1600.03.01-00.00.00:000]x", -11670912000.0},
      {"[2100.03.01-00.00.00:000]x", 4107542400.0},
      {"[2400.12.31-23.59.59:999]x", 13601087999.999},
      {"[0001.01.01-00.00.00:000]x", -62135596800.0},
      {"[0000.01.01-00.00.00:000]x", -62167219200.0},
      {"[9999.12.31-00.00.00:000]x", 253402214400.0},
      // A day past the month's end counts on into the next month.
      {"[2024.02.31-00.00.00:000]x", 1709337600.0},
      {"[2023.02.29-00.00.00:000]x", 1677628800.0},
      // Hour, minute and second are not range-checked.
      {"[1970.01.01-99.99.99:999]x", 99 * 3600.0 + 99 * 60 + 99 + 0.999},
      // Exactly 25 bytes is long enough.
      {"[2000.03.01-00.00.00:500]", 951868800.5},
  };
  // Inside the loop the name stamp means the table row and hides the constant of the same name
  // above.
  for (const Stamp& stamp : stamps) {
    EXPECT_DOUBLE_EQ(parse_log_timestamp(stamp.line), stamp.seconds) << stamp.line;
  }
}

// Every separator has a fixed place and each other place takes a digit only, so a sign as in
// "+024" is refused. The result 0 is also the correct answer for the first second of 1970, so
// callers cannot tell a mismatch from that moment by the value alone.
TEST(ParseLogTimestamp, MismatchesGiveZero) {
  const char* const lines[] = {
      "",
      "[2024.05.01-18.22.03:045",    // 24 bytes
      "[2024.13.01-18.22.03:045]x",  // month 13
      "[2024.00.01-18.22.03:045]x",
      "[2024.05.00-18.22.03:045]x",
      "[2024.05.32-18.22.03:045]x",
      "[2024.05.0a-18.22.03:045]x",
      "[2024-05.01-18.22.03:045]x",
      "[2024.05.01 18.22.03:045]x",
      "[2024.05.01-18:22.03:045]x",
      "[2024.05.01-18.22.03.045]x",
      "[2024.05.01-18.22.03:045)x",
      "(2024.05.01-18.22.03:045]x",
      "[2024.05.01-18.22.03:04]x",
      "[+024.05.01-18.22.03:045]x",
      "LogInit: Display: Starting Game.",
  };
  for (const char* line : lines) EXPECT_EQ(parse_log_timestamp(line), 0.0) << line;
}

// An unusable stamp costs only the time. The marker is still found and the event is delivered with
// time 0.
TEST(ParseLogTimestamp, AMonthOutOfRangeStillParsesTheLine) {
  const LogEvent event = parse_log_line("[2024.13.01-18.22.03:045]LogNetVersion: TheIsle 0.18");
  EXPECT_EQ(event.kind, LogEventKind::GameVersion);
  EXPECT_EQ(event.time, 0.0);
  EXPECT_EQ(event.text, "0.18");
}

// The order of the steps decides the result: a final "_" with digits goes first, then "_C", then a
// leading "BP_", and the remaining underscores become blanks with none left at the ends. "BP_C_7"
// shrinks to "BP_C" and then "BP", which no longer begins with "BP_" and so stays. If nothing is
// left, the input is returned unchanged.
TEST(CleanSpeciesName, Table) {
  const std::pair<const char*, const char*> names[] = {
      {"BP_Alpha_Beta_C_2147", "Alpha Beta"},
      {"BP_Dryosaurus_C_2147483621", "Dryosaurus"},
      {"Tenontosaurus_C", "Tenontosaurus"},
      {"BP_Hypsilophodon", "Hypsilophodon"},
      {"12345", "12345"},  // digits without an underscore stay
      {"_C", "_C"},        // nothing left: the pawn name itself
      {"_5", "_5"},
      {"BP_", "BP_"},
      {"BP_C_7", "BP"},     // "_C" goes before the "BP_" test
      {"x_12_34", "x 12"},  // only the last number goes
      {"Pawn_7_", "Pawn 7"},
      {"BP__Gallimimus__C_7", "Gallimimus"},
      {"", ""},
  };
  for (const auto& [pawn, species] : names) EXPECT_EQ(clean_species_name(pawn), species) << pawn;
}

// Trailing slashes are ignored, then the part after the last slash is cut at its first dot, except
// for a dot in first position. So ".a.b" gives ".a" and ".hidden" stays whole.
TEST(MapNameFromLevel, Table) {
  const std::pair<const char*, const char*> levels[] = {
      {"/Game/Maps/Alpha/Beta.Beta", "Beta"},
      {"/Game/Maps/Gateway/Gateway", "Gateway"},
      {"/Game/Maps/Gateway//", "Gateway"},
      {"Gateway", "Gateway"},
      {"Spiro.Spiro.Spiro", "Spiro"},
      {"/Game/.hidden", ".hidden"},
      {"/Game/.a.b", ".a"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& [path, map] : levels) EXPECT_EQ(map_name_from_level(path), map) << path;
}

// These are the codes the presence rows expect. Values outside 1 to 5, negative ones included,
// must give a printable name too.
TEST(StateName, Table) {
  EXPECT_STREQ(state_name(0), "Unknown");
  EXPECT_STREQ(state_name(1), "MainMenu");
  EXPECT_STREQ(state_name(2), "Selecting");
  EXPECT_STREQ(state_name(3), "Loading");
  EXPECT_STREQ(state_name(4), "Playing");
  EXPECT_STREQ(state_name(5), "Other");
  EXPECT_STREQ(state_name(6), "Unknown");
  EXPECT_STREQ(state_name(-1), "Unknown");
}

// The filter compares bytes exactly, letter case included, and tests only for markers, not for a
// line the parser could use. The log-open text is the one marker here bound to the start of the
// line, so "x Log file open," is dropped, while the engine version marker is kept even where the
// parser would refuse it.
TEST(IsInterestingLine, KeepsEveryMarkerAndNothingElse) {
  const char* const kept[] = {
      "Log file open, 05/01/24 18:22:03",
      "[2024.05.01-18.22.03:045][  1]LogNetPlayerMovement: VeryVerbose: ClientMove Time 1",
      "x ClientRestart_Implementation",
      "x Welcomed by server",
      "x Rich presence:",  // looser than the parser: no blank needed
      "x queue join response",
      "x LogNet: Browse: ",
      "x LogNetVersion:",
      "x MouseCaptureMode Changed",
      "LogHAL: Log category LogAnything verbosity has been raised to Log",
      "x LogInit: Engine Version: 5.1",  // anywhere in the line
      "ClientMove Time",                 // the whole line is the marker
  };
  for (const char* line : kept) EXPECT_TRUE(is_interesting_line(line)) << line;

  // Several of these are markers short of one last byte, such as the blank after "Browse:" or the
  // colon after "LogNetVersion".
  const char* const dropped[] = {
      "",
      "\r",
      "x Log file open,",
      "[2024.05.01-18.22.03:045][  1]LogStreaming: Display: Flushing async loaders.",
      "ClientMove Tim",
      "LogNet: Browse:",
      "LogNetVersion",
      "Rich presence",
      "MouseCaptureMode changed",
      "verbosity has been lowered",
  };
  for (const char* line : dropped) EXPECT_FALSE(is_interesting_line(line)) << line;
}

// Takes its markers from the shared list, so a new entry is covered without touching this test.
// Each entry has to be valid at any offset, and it must stop matching when its last byte is cut or
// its first byte changed. An entry that contains another marker inside itself would fail these
// checks.
TEST(IsInterestingLine, FindsEveryMarkerAtEveryOffset) {
  // The scan jumps along the line; a marker must be found wherever it sits, whatever surrounds it.
  const std::string filler = "[2024.05.01-18.22.03:045][123]LogTemp: Verbose: on tiesseveral ";
  for (const std::string_view listed : testing::interesting_markers) {
    const std::string marker(listed);
    // Starting offsets 0 to 40 shift the marker against the scan's jumps, and the filler is longer
    // than 40 bytes, so each offset really occurs. The short tails put the marker at the very end
    // of the line or up to three bytes before it.
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after = 0; after <= 3; ++after) {
        const std::string line = filler.substr(0, before) + marker + filler.substr(0, after);
        EXPECT_TRUE(is_interesting_line(line)) << line;
        // One byte short of the marker is not enough.
        const std::string cut = filler.substr(0, before) + marker.substr(0, marker.size() - 1);
        EXPECT_FALSE(is_interesting_line(cut)) << cut;
        // Only the first byte is wrong here, which catches a scan that lands inside a marker and
        // accepts it without looking back to its beginning.
        const std::string broken =
            filler.substr(0, before) + "#" + marker.substr(1) + filler.substr(0, after);
        EXPECT_FALSE(is_interesting_line(broken)) << broken;
      }
    }
  }
}

}  // namespace
}  // namespace fernwalk
