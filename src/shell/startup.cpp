#include "shell/startup.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "foundation/processes.h"
#include "foundation/program_info.h"
#include "shell/data_folder.h"
#include "shell/game_folders.h"
#include "shell/single_instance.h"
#include "update/take_over.h"

namespace fernwalk {
namespace {

// The game writes its log under its local application-data folder; with that folder unknown
// there is no log to follow (never a path relative to wherever the program was started).
std::string game_log_path_in(const std::string& game_app_data) {
  if (game_app_data.empty()) return {};
  return join_path(join_path(join_path(join_path(game_app_data, "TheIsle"), "Saved"), "Logs"),
                   "TheIsle.log");
}

// An atomic write killed before its rename leaves its temporary beside the target. Only this
// copy of Fernwalk writes there (it holds the single instance by now), so whatever is left is
// a killed run's and goes, in every folder an atomic write puts one.
void remove_leftovers_of_killed_writes(const SettingsFile& settings_file,
                                       const EngineIniContext& ini_context) {
  std::vector<std::string> folders = {settings_file.data_folder, ini_context.backup_folder};
  const std::string ini_path = engine_ini_path(ini_context);
  if (!ini_path.empty()) {
    folders.push_back(parent_folder(ini_path));
    folders.push_back(parent_folder(linked_file(ini_path)));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  int removed = 0;
  for (const std::string& folder : folders) removed += remove_leftover_temporaries(folder);
  if (removed > 0) {
    write_log("Removed " + std::to_string(removed) + " temporary file" + (removed == 1 ? "" : "s") +
              " left by an earlier run");
  }
}

}  // namespace

StartOptions system_start_options(std::vector<std::string> args) {
  StartOptions options;
  options.args = std::move(args);
  options.local_app_data = local_app_data_folder();
  options.look_up_game_folder = look_up_game_folder;
  options.program_path = current_program_path();
  return options;
}

std::string start_log_line(bool first_run) {
  std::string line = "Start ";
  line += program_version;
  if (first_run) line += " (first run)";
  return line;
}

// Members are initialised in the order AppRecords declares them, not the order written here. The
// file must be in place before load_settings reads it, and ini and context come last because they
// are built from the members above them.
AppRecords::AppRecords(AppState& state, SettingsFile file, const EngineIniContext& ini_context,
                       std::string game_log_path, ProgramHooks hooks)
    : settings_file(std::move(file)),
      settings(load_settings(settings_file)),
      ini(ini_context, settings, settings_file, state.state_lock),
      context{state,
              settings_file,
              settings,
              session,
              ini,
              std::move(game_log_path),
              std::move(hooks.open_folder),
              std::move(hooks.start_update_worker)} {}

void follow_late_game_folder(AppRecords& records, std::function<std::string()> find_again) {
  AppContext& context = records.context;
  const std::string backups = backups_folder(records.settings_file);
  context.follow_late_game_folder =
      [&context, backups, find_again = std::move(find_again)]()
          FERN_REQUIRES(context.state.state_lock) {
            const std::string folder = find_again();
            if (folder.empty()) return false;
            context.game_log_path = game_log_path_in(folder);
            context.ini.set_context(make_engine_ini_context(folder, backups));
            write_log("Found the game's folder: " + folder);
            return true;
          };
}

std::unique_ptr<AppRecords> start_up(AppState& state, const StartOptions& options,
                                     ProgramHooks hooks, SingleInstance* instance,
                                     BesideRunningCopy beside) {
  // The copy being replaced must be gone before this one touches the shared files.
  // Only a copy of Fernwalk is waited for or ended, never another process with that id.
  const TakeOverArgs take_over = parse_take_over_args(options.args);
  if (take_over.recovered) state.page.recovered_start.store(true);
  // What they did is logged once the data folder exists, after the start line.
  std::vector<std::string> hand_over_lines;
  const std::string own_program =
      options.program_path.empty() ? current_program_path() : options.program_path;
  for (const ProcessId pid : take_over.replaced) {
    hand_over_lines.push_back(take_over_from_copy(pid, own_program));
  }

  const std::string data_folder = join_path(options.local_app_data, data_folder_name());
  set_log_path(join_path(data_folder, "helper.log"));

  // An update cut short may have left the program's path empty; whichever copy starts puts a
  // version back before the copies set aside are cleared away.
  hand_over_lines.push_back(restore_missing_program_file(options.program_path));
  if (!options.program_path.empty()) delete_leftover_copies(options.program_path);

  if (instance != nullptr) {
    const bool ours = beside == BesideRunningCopy::refuse ? instance->try_lock()
                                                          : claim_single_instance(*instance);
    if (!ours) return nullptr;
  }

  std::string game_app_data = options.game_app_data;
  std::function<std::string()> find_game_folder_again = options.find_game_folder_again;
  if (options.look_up_game_folder) {
    GameFolderLookup game = options.look_up_game_folder();
    game_app_data = std::move(game.folder);
    find_game_folder_again = std::move(game.look_again);
  }

  ensure_directory(data_folder);
  SettingsFile settings_file = make_settings_file(data_folder);
  const EngineIniContext ini_context =
      make_engine_ini_context(game_app_data, backups_folder(settings_file));
  auto records = std::make_unique<AppRecords>(state, std::move(settings_file), ini_context,
                                              game_log_path_in(game_app_data), std::move(hooks));

  write_log(start_log_line(records->settings_file.first_run));
  for (const std::string& line : hand_over_lines) {
    if (!line.empty()) write_log(line);
  }
  remove_leftovers_of_killed_writes(records->settings_file, ini_context);
  if (find_game_folder_again && !holds_game_data(game_app_data)) {
    follow_late_game_folder(*records, std::move(find_game_folder_again));
  }
  return records;
}

}  // namespace fernwalk
