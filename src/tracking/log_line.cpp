#include "tracking/log_line.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/c_number.h"

namespace fernwalk {
namespace {

using std::string_view;
constexpr std::size_t npos = string_view::npos;

// ---- Markers -------------------------------------------------------------------------------

constexpr string_view log_opened_marker = "Log file open,";
constexpr string_view client_move_marker = "ClientMove Time";
constexpr string_view client_restart_marker = "ClientRestart_Implementation";
constexpr string_view client_restart_name_marker = "ClientRestart_Implementation ";
constexpr string_view player_controller_marker = "LogPlayerController: ";
constexpr string_view welcomed_marker = "Welcomed by server";
constexpr string_view level_marker = "(Level: ";
constexpr string_view rich_presence_marker = "Rich presence: ";
constexpr string_view steam_display_marker = " (steam_display=";
constexpr string_view queue_join_marker = "queue join response";
constexpr string_view server_id_marker = "ServerId=";
constexpr string_view ip_marker = " Ip=";
constexpr string_view port_marker = " Port=";
constexpr string_view browse_marker = "LogNet: Browse: ";
constexpr string_view logging_raised_marker =
    "LogHAL: Log category LogNetPlayerMovement verbosity has been raised to VeryVerbose";
constexpr string_view engine_version_marker = "LogInit: Engine Version: ";
constexpr string_view mouse_capture_marker = "MouseCaptureMode Changed";
constexpr string_view viewport_marker = "LogViewport: ";
constexpr string_view arrow_marker = " -> ";
constexpr string_view captured_mode_marker = "CapturePermanently";
constexpr string_view net_version_marker = "LogNetVersion: ";
constexpr string_view net_version_the_isle_marker = "LogNetVersion: TheIsle ";
constexpr string_view project_version_marker = "Set ProjectVersion to ";
constexpr string_view velocity_marker = "Velocity X=";
constexpr string_view position_marker = "Position X=";
constexpr string_view rotation_marker = "Rotation R(";
constexpr string_view mode_marker = " Mode ";

// True when `marker` starts at `at`. Written so that a compare with a known marker is a few
// word compares rather than a call.
inline bool marker_at(string_view line, std::size_t at, string_view marker) {
  return at <= line.size() && line.size() - at >= marker.size() &&
         std::memcmp(line.data() + at, marker.data(), marker.size()) == 0;
}

// Where the game puts "ClientMove Time": its lines begin with a time stamp and a frame number
// of fixed width, "[YYYY.MM.DD-hh.mm.ss:mmm][fff]LogNetPlayerMovement: VeryVerbose: ". Movement
// lines are most of what the reader keeps and the parser sees, so this place is looked at
// before the line is searched.
constexpr std::size_t usual_client_move_at = 65;

bool contains_client_move(string_view line) {
  return marker_at(line, usual_client_move_at, client_move_marker) ||
         line.find(client_move_marker) != npos;
}

// ---- Pre-selection -------------------------------------------------------------------------
// The markers the reader looks for anywhere in a line. They are looser than the parser's, so
// that every line the parser can turn into an event is kept.
constexpr string_view interesting_markers_marker[] = {
    client_move_marker,
    client_restart_marker,
    "Welcomed by server",
    "Rich presence:",
    "queue join response",
    "LogNet: Browse: ",
    "LogNetVersion:",
    "MouseCaptureMode Changed",
    "verbosity has been raised",
    "LogInit: Engine Version: ",
};
constexpr std::size_t marker_count =
    sizeof interesting_markers_marker / sizeof interesting_markers_marker[0];

// The pre-selection runs on every line of the log, so it looks for all markers in one pass
// (the Wu-Manber scheme). A window as long as the shortest marker slides along the line; the
// two bytes that end the window tell how far it can jump without stepping over the start of a
// marker. Only where those two bytes could end a marker's first marker_window bytes are the markers
// compared in full.
constexpr std::size_t marker_window = 14;  // the shortest marker
constexpr std::size_t pair_hash_size = 4096;

constexpr std::size_t pair_hash(unsigned char first, unsigned char second) {
  return ((std::size_t{first} << 4) ^ second) & (pair_hash_size - 1);
}

struct MarkerScanTable {
  std::uint8_t jump[pair_hash_size];         // how far the window may move on
  std::uint16_t candidates[pair_hash_size];  // bit i: marker i may end its window here
};

constexpr MarkerScanTable build_marker_scan_table() {
  MarkerScanTable table{};
  for (std::uint8_t& jump : table.jump) jump = marker_window - 1;
  for (std::size_t i = 0; i < marker_count; ++i) {
    const string_view marker = interesting_markers_marker[i];
    for (std::size_t end = 1; end < marker_window; ++end) {
      const std::size_t hash = pair_hash(static_cast<unsigned char>(marker[end - 1]),
                                         static_cast<unsigned char>(marker[end]));
      const auto jump = static_cast<std::uint8_t>(marker_window - 1 - end);
      if (jump < table.jump[hash]) table.jump[hash] = jump;
      if (jump == 0)
        table.candidates[hash] = static_cast<std::uint16_t>(table.candidates[hash] | (1u << i));
    }
  }
  return table;
}

constexpr MarkerScanTable marker_scan = build_marker_scan_table();

static_assert(marker_count <= 16, "candidate bits are 16 wide");
static_assert(
    [] {
      for (const string_view marker : interesting_markers_marker) {
        if (marker.size() < marker_window) return false;
      }
      return true;
    }(),
    "the window must not be longer than any marker");

bool contains_any_marker(string_view line) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  for (std::size_t last = marker_window - 1; last < size;) {
    const std::size_t hash = pair_hash(bytes[last - 1], bytes[last]);
    if (const std::uint8_t jump = marker_scan.jump[hash]; jump != 0) {
      last += jump;
      continue;
    }
    const std::size_t start = last + 1 - marker_window;
    const string_view rest = line.substr(start);
    for (unsigned bits = marker_scan.candidates[hash]; bits != 0; bits &= bits - 1) {
      if (rest.starts_with(interesting_markers_marker[std::countr_zero(bits)])) return true;
    }
    ++last;
  }
  return false;
}

// ---- Scanning helpers ----------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_byte(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

bool contains(string_view line, string_view marker) { return line.find(marker) != npos; }

// The bytes from `at` up to the first tab, carriage return or space (or the end); may be empty.
string_view token_at(string_view line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
  return line.substr(at, end - at);
}

// The longest run of digits and dots starting at `at`.
string_view version_run_at(string_view line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && (is_digit(line[end]) || line[end] == '.')) ++end;
  return line.substr(at, end - at);
}

// Converts the run of number bytes starting at `at` as strtod would convert that run alone.
// On success `value` is set and `run_end` is the end of the whole run, even when the
// conversion stopped inside it ("1.2.3" reads as 1.2).
bool read_number_run(string_view line, std::size_t at, double& value, std::size_t& run_end) {
  if (at >= line.size() || !is_number_byte(line[at])) return false;
  const char* const begin = line.data() + at;
  const char* const line_end = line.data() + line.size();
  // A run that starts as a decimal number ("-12.5", ".5", but not "0x") is converted from
  // the line itself, without measuring the run first: such a number consists of run bytes
  // only, so the conversion stops inside the run, exactly where it would stop on the run
  // alone, and the run is then measured from there.
  const char* first = begin;
  if (*first == '+' || *first == '-') ++first;
  const bool decimal =
      first != line_end && (is_digit(*first) || *first == '.') &&
      !(*first == '0' && line_end - first >= 2 && (first[1] == 'x' || first[1] == 'X'));
  std::size_t end = at;
  const char* stop = begin;
  double converted = 0.0;
  if (decimal) {
    converted = parse_c_double(begin, line_end, &stop);
    end = static_cast<std::size_t>(stop - line.data());
  }
  while (end < line.size() && is_number_byte(line[end])) ++end;
  if (!decimal) converted = parse_c_double(begin, line.data() + end, &stop);
  if (stop == begin) return false;
  value = converted;
  run_end = end;
  return true;
}

// The first `marker` at or after `from`, like line.find(marker, from). In a movement line the
// game writes each marker right where the previous field ends or one blank later, so those
// two places are looked at before searching.
inline std::size_t find_from(string_view line, string_view marker, std::size_t from) {
  if (marker_at(line, from, marker)) return from;
  if (marker_at(line, from + 1, marker)) return from + 1;
  return from + 2 <= line.size() ? line.find(marker, from + 2) : npos;
}

// Finds `marker` from `at` and reads the number right after it; on success `at` moves to the
// end of the number's run, where the next read starts.
bool read_number_after(string_view line, string_view marker, std::size_t& at, double& value) {
  const std::size_t found = find_from(line, marker, at);
  if (found == npos) return false;
  return read_number_run(line, found + marker.size(), value, at);
}

// Reads "X=", "Y=" and "Z=" after the group marker found at `at` ("Velocity X=" or
// "Position X="). The first "X=" from there is the marker's own, so x is read right after it.
bool read_xyz(string_view line, string_view group_marker, std::size_t& at, double& x, double& y,
              double& z) {
  return read_number_run(line, at + group_marker.size(), x, at) &&
         read_number_after(line, "Y=", at, y) && read_number_after(line, "Z=", at, z);
}
static_assert(velocity_marker.ends_with("X=") &&
              velocity_marker.find("X=") == velocity_marker.size() - 2 &&
              position_marker.ends_with("X=") &&
              position_marker.find("X=") == position_marker.size() - 2);

// Reads `count` decimal digits at `at`; false on any other byte.
bool read_digits(string_view line, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(line[i])) return false;
    value = value * 10 + (line[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar. A day beyond the
// month's length simply counts on into the next month.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;  // 0..399
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// True when `address` is four groups of one to three digits joined by ".", optionally
// followed by ":" and one or more digits. The group values are not range-checked.
bool is_dotted_address(string_view address) {
  std::size_t at = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (at >= address.size() || address[at] != '.') return false;
      ++at;
    }
    const std::size_t start = at;
    while (at < address.size() && at - start < 3 && is_digit(address[at])) ++at;
    if (at == start) return false;
  }
  if (at == address.size()) return true;
  if (address[at] != ':') return false;
  ++at;
  if (at == address.size()) return false;
  for (; at < address.size(); ++at) {
    if (!is_digit(address[at])) return false;
  }
  return true;
}

std::int32_t presence_code(string_view display) {
  if (display == "TI_MainMenu") return 1;
  if (display == "TI_Selecting") return 2;
  if (display == "TI_Loading") return 3;
  if (display == "TI_Surviving" || display == "TI_Playing") return 4;
  return 5;
}

// ---- The rules, one per kind ---------------------------------------------------------------
// Each returns an event of kind None when the line does not meet the rule.

// Fills `event` from a movement line; false when the line does not meet the rule (`event` is
// then partly filled).
bool read_movement(string_view line, LogEvent& event) {
  std::size_t at = line.find(velocity_marker);
  if (at == npos) return false;
  if (!read_xyz(line, velocity_marker, at, event.vx, event.vy, event.vz)) return false;
  at = find_from(line, position_marker, at);
  if (at == npos) return false;
  if (!read_xyz(line, position_marker, at, event.x, event.y, event.z)) return false;
  const std::size_t rotation = find_from(line, rotation_marker, at);
  if (rotation == npos) return false;
  const std::size_t close = line.find(')', rotation);
  if (close == npos) return false;
  const std::size_t text_start = rotation + rotation_marker.size();
  const string_view rotation_text = line.substr(text_start, close - text_start);

  // The yaw is the "Y=" that starts a component: at the text's start or after a space. A
  // missing or unreadable yaw leaves 0 and does not cost the line its position.
  for (std::size_t y = rotation_text.find("Y="); y != npos; y = rotation_text.find("Y=", y + 1)) {
    if (y == 0 || rotation_text[y - 1] == ' ') {
      double yaw = 0.0;
      std::size_t ignored = 0;
      if (read_number_run(rotation_text, y + 2, yaw, ignored)) event.yaw = yaw;
      break;
    }
  }

  const std::size_t mode = find_from(line, mode_marker, close);
  if (mode == npos) return false;
  event.mode = token_at(line, mode + mode_marker.size());
  event.kind = LogEventKind::Movement;
  event.time = parse_log_timestamp(line);
  return true;
}

// One event object from start to end, returned without a copy: movement lines are most of
// what the parser sees.
LogEvent parse_movement(string_view line) {
  LogEvent event;
  if (!read_movement(line, event)) event = LogEvent{};
  return event;
}

LogEvent parse_log_opened(string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  LogEvent event;
  event.kind = LogEventKind::LogOpened;
  event.text = std::string(line);
  return event;
}

LogEvent parse_pawn_restart(string_view line) {
  if (!contains(line, player_controller_marker)) return {};
  const std::size_t found = line.find(client_restart_name_marker);
  if (found == npos) return {};
  string_view name = token_at(line, found + client_restart_name_marker.size());
  while (!name.empty() && name.back() == ',') name.remove_suffix(1);
  if (name.empty() || name == "None" || name == "none") return {};
  LogEvent event;
  event.kind = LogEventKind::PawnRestart;
  event.time = parse_log_timestamp(line);
  event.pawn = std::string(name);
  event.species = clean_species_name(name);
  return event;
}

LogEvent parse_level_welcome(string_view line) {
  const std::size_t found = line.find(level_marker);
  if (found == npos) return {};
  const std::size_t start = found + level_marker.size();
  std::size_t end = line.find_first_of(" ),", start);
  if (end == npos) end = line.size();
  if (end == start) return {};
  const string_view level = line.substr(start, end - start);
  LogEvent event;
  event.kind = LogEventKind::LevelWelcome;
  event.time = parse_log_timestamp(line);
  event.level = std::string(level);
  event.map = map_name_from_level(level);
  return event;
}

LogEvent parse_presence(string_view line) {
  const std::size_t text_start = line.find(rich_presence_marker) + rich_presence_marker.size();
  const std::size_t display_at = line.rfind(steam_display_marker);
  if (display_at == npos || display_at < text_start) return {};
  const std::size_t close = line.find(')', display_at);
  if (close == npos) return {};
  const std::size_t display_start = display_at + steam_display_marker.size();
  string_view display = line.substr(display_start, close - display_start);
  if (!display.empty() && display.front() == '#') display.remove_prefix(1);
  LogEvent event;
  event.kind = LogEventKind::Presence;
  event.time = parse_log_timestamp(line);
  event.text = std::string(line.substr(text_start, display_at - text_start));
  event.presence = presence_code(display);
  return event;
}

LogEvent parse_server_join(string_view line) {
  // Only a "ServerId=" that starts a field counts: preceded by a blank or "(".
  std::size_t id_at = line.find(server_id_marker);
  while (id_at != npos && (id_at == 0 || (line[id_at - 1] != ' ' && line[id_at - 1] != '('))) {
    id_at = line.find(server_id_marker, id_at + server_id_marker.size());
  }
  if (id_at == npos) return {};
  const string_view id = token_at(line, id_at + server_id_marker.size());
  const std::size_t ip_at = line.find(ip_marker, id_at);
  const std::size_t port_at = line.find(port_marker, id_at);
  if (ip_at == npos || port_at == npos) return {};
  const string_view ip = token_at(line, ip_at + ip_marker.size());
  const string_view port = token_at(line, port_at + port_marker.size());
  if (id.empty() || ip.empty() || port.empty()) return {};
  LogEvent event;
  event.kind = LogEventKind::ServerInfo;
  event.time = parse_log_timestamp(line);
  event.serverId = std::string(id);
  event.serverAddress.reserve(ip.size() + 1 + port.size());
  event.serverAddress.append(ip).append(":").append(port);
  return event;
}

LogEvent parse_server_browse(string_view line) {
  const std::size_t start = line.find(browse_marker) + browse_marker.size();
  const std::size_t slash = line.find('/', start);
  if (slash == npos || slash == start) return {};
  const string_view address = line.substr(start, slash - start);
  if (!is_dotted_address(address)) return {};
  LogEvent event;
  event.kind = LogEventKind::ServerInfo;
  event.time = parse_log_timestamp(line);
  event.serverAddress = std::string(address);
  return event;
}

LogEvent parse_engine_version(string_view line) {
  const string_view version = version_run_at(line, engine_version_marker.size());
  if (version.empty()) return {};
  LogEvent event;
  event.kind = LogEventKind::EngineVersion;
  event.text = std::string(version);
  return event;
}

LogEvent parse_mouse_capture(string_view line) {
  if (!contains(line, viewport_marker)) return {};
  const std::size_t arrow = line.find(arrow_marker);
  if (arrow == npos) return {};
  // A longer mode that begins with these 18 bytes counts as captured too.
  const string_view mode = line.substr(arrow + arrow_marker.size(), captured_mode_marker.size());
  LogEvent event;
  event.kind = LogEventKind::MouseCapture;
  event.time = parse_log_timestamp(line);
  event.menuOpen = mode != captured_mode_marker;
  return event;
}

LogEvent parse_game_version(string_view line) {
  std::size_t start = line.find(net_version_the_isle_marker);
  if (start != npos) {
    start += net_version_the_isle_marker.size();
  } else {
    start = line.find(project_version_marker);
    if (start == npos) return {};
    start += project_version_marker.size();
  }
  string_view version = version_run_at(line, start);
  while (!version.empty() && version.back() == '.') version.remove_suffix(1);
  if (version.empty()) return {};
  LogEvent event;
  event.kind = LogEventKind::GameVersion;
  event.time = parse_log_timestamp(line);
  event.text = std::string(version);
  return event;
}

}  // namespace

bool is_interesting_line(string_view line) {
  return marker_at(line, usual_client_move_at, client_move_marker) ||
         line.starts_with(log_opened_marker) || contains_any_marker(line);
}

LogEvent parse_log_line(string_view line) {
  // The first test that matches decides the line; its rule alone may still reject it.
  if (line.empty()) return {};
  if (contains_client_move(line)) return parse_movement(line);
  if (line.starts_with(log_opened_marker)) return parse_log_opened(line);
  if (contains(line, client_restart_marker)) return parse_pawn_restart(line);
  if (contains(line, welcomed_marker)) return parse_level_welcome(line);
  if (contains(line, rich_presence_marker)) return parse_presence(line);
  if (contains(line, queue_join_marker)) return parse_server_join(line);
  if (contains(line, browse_marker)) return parse_server_browse(line);
  if (contains(line, logging_raised_marker)) {
    LogEvent event;
    event.kind = LogEventKind::MovementLoggingRaised;
    return event;
  }
  if (line.starts_with(engine_version_marker)) return parse_engine_version(line);
  if (contains(line, mouse_capture_marker)) return parse_mouse_capture(line);
  if (contains(line, net_version_marker)) return parse_game_version(line);
  return {};
}

double parse_log_timestamp(string_view line) {
  // "[YYYY.MM.DD-hh.mm.ss:mmm]" followed by at least one more byte.
  if (line.size() <= 24) return 0.0;
  if (line[0] != '[' || line[5] != '.' || line[8] != '.' || line[11] != '-' || line[14] != '.' ||
      line[17] != '.' || line[20] != ':' || line[24] != ']') {
    return 0.0;
  }
  int second = 0, millis = 0;
  if (!read_digits(line, 18, 2, second) || !read_digits(line, 21, 3, millis)) return 0.0;

  // Lines come ten and more a second, so most share their minute with the line before on the
  // same thread: "[YYYY.MM.DD-hh.mm" is converted (and checked) once per minute.
  constexpr std::size_t minute_prefix = 17;
  thread_local char last_prefix[minute_prefix] = {};
  thread_local std::int64_t last_minute_seconds = 0;
  if (std::memcmp(line.data(), last_prefix, minute_prefix) != 0) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!read_digits(line, 1, 4, year) || !read_digits(line, 6, 2, month) ||
        !read_digits(line, 9, 2, day) || !read_digits(line, 12, 2, hour) ||
        !read_digits(line, 15, 2, minute)) {
      return 0.0;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) return 0.0;
    last_minute_seconds = days_from_civil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
                          std::int64_t{minute} * 60;
    std::memcpy(last_prefix, line.data(), minute_prefix);
  }
  return static_cast<double>(last_minute_seconds + second) + millis / 1000.0;
}

std::string clean_species_name(string_view pawn) {
  string_view name = pawn;
  // An instance number: "_" followed by digits at the end.
  std::size_t digits_start = name.size();
  while (digits_start > 0 && is_digit(name[digits_start - 1])) --digits_start;
  if (digits_start < name.size() && digits_start > 0 && name[digits_start - 1] == '_') {
    name = name.substr(0, digits_start - 1);
  }
  // The blueprint class decorations.
  if (name.ends_with("_C")) name.remove_suffix(2);
  if (name.starts_with("BP_")) name.remove_prefix(3);

  std::string species(name);
  for (char& c : species) {
    if (c == '_') c = ' ';
  }
  const std::size_t last = species.find_last_not_of(' ');
  if (last == std::string::npos) return std::string(pawn);
  species.erase(last + 1);
  species.erase(0, species.find_first_not_of(' '));
  return species;
}

std::string map_name_from_level(string_view level) {
  while (!level.empty() && level.back() == '/') level.remove_suffix(1);
  const std::size_t slash = level.rfind('/');
  string_view name = slash == npos ? level : level.substr(slash + 1);
  // A "." at the very start is part of the name; the first one after it starts the object
  // name that the engine appends ("Beta.Beta").
  const std::size_t dot = name.find('.', 1);
  if (dot != npos) name = name.substr(0, dot);
  return std::string(name);
}

const char* state_name(std::int32_t code) {
  switch (code) {
    case 1: return "MainMenu";
    case 2: return "Selecting";
    case 3: return "Loading";
    case 4: return "Playing";
    case 5: return "Other";
    default: return "Unknown";
  }
}

}  // namespace fernwalk
