// The program's one record of each kind, as the page bridge, the tracker loop and the shell
// reach them. main() owns the records; everything else receives this context by reference.
// The records behind it are guarded by state_lock as their own headers say.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/app_state.h"
#include "foundation/processes.h"
#include "foundation/settings.h"
#include "gameconfig/ini_manager.h"
#include "tracking/session.h"

namespace fernwalk {

struct PreviewTimer;  // commands.cpp

struct AppContext {
  AppState& state;
  SettingsFile& settings_file;
  Settings& settings FERN_GUARDED_BY(state.state_lock);
  Session& session FERN_GUARDED_BY(state.state_lock);
  IniManager& ini FERN_GUARDED_BY(state.state_lock);
  // The game's TheIsle.log.
  std::string game_log_path;

  // What each program provides; leaving one out does not compile (missing initializer).
  // Opens a folder in the system's file manager (the shell's "open" action).
  std::function<void(const std::string& folder)> open_folder;
  // Starts the update worker on a detached thread; called only by the one caller that set
  // update_running.
  std::function<void()> start_update_worker;

  // Every program lists the real processes; tests replace it.
  std::function<std::vector<std::string>()> process_names = running_process_image_names;
  // Starts a detached thread running `body`; throws std::system_error, as std::thread does,
  // when the system cannot start one. Tests replace it to count threads or refuse one.
  std::function<void(std::function<void()> body)> start_thread = [](std::function<void()> body) {
    std::thread(std::move(body)).detach();
  };

  // The one thread that waits out the mini-map previews of "overlayPreview"; made on first use.
  std::shared_ptr<PreviewTimer> preview_timer = nullptr;
  // Set while the game's folder has not been found: the tracker calls it at its game check,
  // under state_lock, and it answers true once the folder exists, with game_log_path and the
  // Engine.ini context then naming it.
  std::function<bool()> follow_late_game_folder = nullptr;
};

}  // namespace fernwalk
