// Turns one line of the game's log (TheIsle.log) into at most one typed event. Pure functions
// of the line's bytes: no state, no locking, no allocation beyond the event's own strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fernwalk {

// The numbers are a contract with the session model, which dispatches on them.
enum class LogEventKind : std::int32_t {
  None = 0,
  LogOpened = 1,
  Movement = 2,
  PawnRestart = 3,
  LevelWelcome = 4,
  ServerInfo = 5,
  Presence = 6,
  GameVersion = 7,
  MouseCapture = 8,
  MovementLoggingRaised = 9,
  EngineVersion = 10,
};

struct LogEvent {
  LogEventKind kind = LogEventKind::None;
  double time = 0.0;  // seconds since 1970-01-01 (UTC scale); 0 when the line has none
  double x = 0.0, y = 0.0, z = 0.0;
  double vx = 0.0, vy = 0.0, vz = 0.0;
  double yaw = 0.0;
  std::string mode;
  std::string pawn;
  std::string species;
  std::string level;
  std::string map;
  std::string serverId;
  std::string serverAddress;
  std::int32_t presence = 0;
  std::string text;
  bool menuOpen = false;
};

// The cheap pre-selection the log reader applies to every line: plain substring searches.
bool is_interesting_line(std::string_view line);

// The classifier and extractor; kind None when the line yields nothing.
LogEvent parse_log_line(std::string_view line);

// The "[YYYY.MM.DD-hh.mm.ss:mmm]" prefix as seconds since 1970, or 0.
double parse_log_timestamp(std::string_view line);

std::string clean_species_name(std::string_view pawn);
std::string map_name_from_level(std::string_view level);

// "MainMenu", "Selecting", "Loading", "Playing", "Other" or "Unknown".
const char* state_name(std::int32_t code);

}  // namespace fernwalk
