// Start-up as far as it concerns no window: taking over from the copy that restarted this one,
// the diagnostic log, leftover program copies, the data folder, the settings, the Engine.ini
// context and its manager, and the start line of the log. The windows, the web view and the
// threads are started by each platform's program after this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/app_context.h"
#include "foundation/app_state.h"
#include "foundation/process_control.h"
#include "foundation/settings.h"
#include "gameconfig/engine_ini.h"
#include "gameconfig/ini_manager.h"
#include "tracking/session.h"

namespace fernwalk {

// What "--updated PID" and "--recovered PID" ask for: wait for (and if need be end) the copy
// that restarted this one; "--recovered" also marks a start after a browser crash.
struct HandOverArgs {
  bool recovered = false;
  std::vector<ProcessId> replaced;
};

// `args` as the program received them, its own name first. Only a flag with another argument
// after it counts; a process id is a plain decimal number of 1 to 4294967295, anything else is
// ignored.
HandOverArgs parse_hand_over_args(const std::vector<std::string>& args);

// The folders and the program file start-up works with. Tests point them into a temporary folder.
struct StartOptions {
  std::vector<std::string> args;
  std::string local_app_data;  // the user's local application-data folder
  std::string game_app_data;   // the game's (on Linux inside its Proton prefix, if any)
  std::string program_path;    // this program's own file; empty when unknown
};

// The real folders of this user and this program.
StartOptions system_start_options(std::vector<std::string> args);

// "Start 0.3.17", and " (first run)" when no usable settings file was found.
std::string start_log_line(bool first_run);

// The one Settings record, Session and IniManager of the process, and the context through which
// the page bridge, the tracker and the shell reach them. Made once by start_up and kept until
// the process ends; nothing in it may move, because its parts refer to each other.
struct AppRecords {
  AppRecords(AppState& state, SettingsFile file, const EngineIniContext& ini_context,
             std::string game_log_path);
  AppRecords(const AppRecords&) = delete;
  AppRecords& operator=(const AppRecords&) = delete;

  SettingsFile settings_file;
  Settings settings;
  Session session;
  IniManager ini;
  AppContext context;
};

// Runs the window-less start-up steps in their order and returns the program's records: the
// hand-over, the log path, deleting leftover copies of the program, the data folder, the
// settings, the Engine.ini context and manager, and the "Start" log line. Never fails: every
// step that cannot be done is skipped as the windowed program skips it.
std::unique_ptr<AppRecords> start_up(AppState& state, const StartOptions& options);

}  // namespace fernwalk
