// Start-up as far as it concerns no window: taking over from the copy that restarted this one,
// the diagnostic log, leftover program copies, the data folder, the settings, the Engine.ini
// context and its manager, and the start line of the log. The windows, the web view and the
// threads are started by each platform's program after this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "foundation/settings.h"
#include "gameconfig/engine_ini.h"
#include "gameconfig/ini_manager.h"
#include "platform/single_instance.h"
#include "shell/game_folders.h"
#include "tracking/session.h"
#include "update/take_over.h"

namespace fernwalk {

// The folders and the program file start-up works with. Tests point them into a temporary folder.
struct StartOptions {
  std::vector<std::string> args;
  std::string local_app_data;  // the user's local application-data folder
  std::string game_app_data;   // the game's (on Linux inside its Proton prefix, if any)
  // Looks for the game's folder again while `game_app_data` holds no game data (see
  // GameFolderLookup); empty: never.
  std::function<std::string()> find_game_folder_again;
  // When given, looks the game's folder up in place of the two above. On Linux that scans the
  // Steam libraries, which a sleeping disk can hold up for seconds, so start-up calls it only
  // once this copy owns the single instance: a copy that only shows the running one never scans.
  std::function<GameFolderLookup()> look_up_game_folder;
  std::string program_path;  // this program's own file; empty when unknown
};

// The real folders of this user and this program.
StartOptions system_start_options(std::vector<std::string> args);

// "Start 0.3.17", and " (first run)" when no usable settings file was found.
std::string start_log_line(bool first_run);

// What each program must provide to the page commands: both are called on the window thread.
struct ProgramHooks {
  ProgramHooks(std::function<void(const std::string& folder)> open_folder,
               std::function<void()> start_update_worker)
      : open_folder(std::move(open_folder)), start_update_worker(std::move(start_update_worker)) {}

  std::function<void(const std::string& folder)> open_folder;
  std::function<void()> start_update_worker;
};

// The one Settings record, Session and IniManager of the process, and the context through which
// the page bridge, the tracker and the shell reach them. Made once by start_up and kept until
// the process ends; nothing in it may move, because its parts refer to each other.
struct AppRecords {
  AppRecords(AppState& state, SettingsFile file, const EngineIniContext& ini_context,
             std::string game_log_path, ProgramHooks hooks);
  AppRecords(const AppRecords&) = delete;
  AppRecords& operator=(const AppRecords&) = delete;

  SettingsFile settings_file;
  Settings settings;
  Session session;
  IniManager ini;
  AppContext context;
};

// What a copy does that finds another one running: the windowed program hands over (it shows the
// running copy, or makes an older one go); the headless program, which has no window to show,
// refuses to start beside it, since both would change the same settings and Engine.ini.
enum class BesideRunningCopy { hand_over, refuse };

// While the game's folder holds no game data yet: the tracker looks for it with `find_again` at
// each game check and, once it is found, follows the log and Engine.ini there.
void follow_late_game_folder(AppRecords& records, std::function<std::string()> find_again);

// Runs the window-less start-up steps in their order and returns the program's records: the
// take-over, the log path, deleting leftover copies of the program, the single instance (when
// `instance` is given), the game's folder, the data folder, the settings, the Engine.ini context
// and manager, and the "Start" log line. Null only when another copy runs: after handing over this
// copy must end with exit code 0, after refusing with a line on stderr and another code; either way
// before anything of the shared files was touched. Every other step that cannot be done is skipped
// as the windowed program skips it.
std::unique_ptr<AppRecords> start_up(AppState& state, const StartOptions& options,
                                     ProgramHooks hooks, SingleInstance* instance,
                                     BesideRunningCopy beside = BesideRunningCopy::hand_over);

}  // namespace fernwalk
