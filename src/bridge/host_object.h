// What the pages are told about the program itself: the host object and the snapshot that
// wraps it with the session, position and trail. Callers hold state_lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bridge/app_context.h"
#include "bridge/page_status.h"
#include "gameconfig/logging_lines.h"

namespace fernwalk {

// Every value the host object is written from, gathered without writing it. Two equal records
// give the same text, so a caller that asks often compares records and writes only on a change.
struct HostFacts {
  bool game_running = false;
  bool wrong_build = false;
  bool on_server = false;
  bool log_exists = false;
  bool catching_up = false;

  IniStatus ini_status = IniStatus::NotApplied;
  bool waiting_for_game_to_close = false;
  std::string ini_error;
  std::string applied_at;
  std::string ini_path;

  bool logging_enabled = false;
  bool only_while_app_runs = false;
  std::int32_t keep_logs = 0;
  std::int32_t keep_logs_in_file = -1;

  bool topmost = false;
  bool close_to_tray = false;

  bool minimap_enabled = false;
  std::int32_t minimap_corner = 0;
  std::int32_t minimap_size = 0;
  std::int32_t minimap_opacity = 0;
  std::int32_t minimap_key = 0;
  bool minimap_shown = false;
  std::int32_t minimap_problem = 0;
  bool minimap_hide_in_menus = false;
  bool menu_open = false;

  bool game_view_open = false;
  std::int32_t game_view_key = 0;
  std::int32_t game_view_opacity = 0;
  std::int32_t game_view_scale = 0;
  std::int32_t game_view_problem = 0;

  WebRtc web_rtc = WebRtc::unknown;
  bool keys_seen = true;

  bool operator==(const HostFacts&) const = default;
};

// `keep_logs_in_file(ini_path)` gives Engine.ini's MaxLogFilesOnDisk at the path found
// (keep_logs_in_file_at, or the IniManager's keep_logs_in_file for a caller that asks often).
using KeepLogsInFile = std::function<std::int32_t(const std::string& ini_path)>;
HostFacts host_facts(const AppContext& context, const KeepLogsInFile& keep_logs_in_file)
    FERN_REQUIRES(context.state.state_lock);
std::string host_object(const HostFacts& facts);
// The host object as things are now, Engine.ini read afresh.
std::string host_object(const AppContext& context) FERN_REQUIRES(context.state.state_lock);
// {"t":"snapshot","host":…,"session":…,"pos":…,"trail":…}
std::string snapshot_message(const AppContext& context) FERN_REQUIRES(context.state.state_lock);

}  // namespace fernwalk
