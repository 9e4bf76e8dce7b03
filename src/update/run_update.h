// The update worker: asks the companion site for the latest version, downloads it when it is
// newer, checks it against the published checksum, puts it in place of the program's own file
// (with roll-back) and restarts into it. Every step is told to the page as an update status.
//
// Everything the worker does outside its own memory goes through the UpdateContext, so that
// tests run it on a copy of a program in a temporary folder against a fake or loopback site.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/window_messages.h"
#include "update/program_aside.h"
#include "update/program_file.h"
#include "update/update_signature.h"

namespace fernwalk {

struct AppState;

struct UpdateContext {
  std::string own_version;            // "major.minor.patch" of this program
  std::string version_path;           // the version file on the site
  std::string program_download_path;  // the program file on the site
  std::string program_path;           // the running program's own file, to be replaced
  // Given to the restarted copy before "--updated" and this process's id ("--headless").
  std::vector<std::string> extra_restart_args;
  // The publisher's keys: with any, only a version whose version text and checksum one of them
  // signed is installed. Empty: updates are not signed, and only the checksum is checked.
  std::vector<UpdateKey> update_keys;
  // Set where the build names keys at all: a good signature is then required even when none of
  // the named keys could be read, so that a damaged key refuses updates instead of turning the
  // check off.
  bool signatures_required = false;
  // How the running program's file is kept for the roll-back while the new one goes in.
  SetAside set_aside = platform_set_aside();

  // http_get of http.h (or the same against another site).
  std::function<bool(const std::string& path, std::string& body, std::string& error)> http_get;
  // Starts `program` with `arguments`; false with the system's error code when it did not.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                     std::uint32_t& error)>
      start_program;
  // Asks the main window to step aside (WM_STEP_ASIDE) once the new copy runs.
  std::function<void()> post_step_aside;
  std::function<void(std::string_view state, std::string_view detail)> send_status;
  std::function<void(std::string_view line)> log;
  // Renames over an existing file. A seam of its own only because no real file system can be
  // made to refuse exactly the one rename that puts the new file in place.
  std::function<bool(const std::string& from, const std::string& to)> replace_file =
      fernwalk::replace_file;
  // True when a package manager installed this copy (package_install.h): it is never replaced,
  // the player is sent to the package manager or the download page instead.
  std::function<bool()> installed_by_package_manager = [] { return false; };
  // The download page offered then.
  std::string download_page;
};

// Runs one update from start to end on the calling thread. The caller has set
// app.update_running; it is cleared at every end except a successful restart (the program
// then exits with the flag still set).
void run_update(AppState& app, const UpdateContext& context);

// Starts run_update on a detached thread for a caller that has just set app.update_running
// (the page's "update" command). Clears the flag again when no thread can be started.
void launch_update_worker(AppState& app, UpdateContext context);

// Sets app.update_running and starts run_update on a detached thread, unless a worker runs
// already. True when this call started one.
bool start_update_worker(AppState& app, UpdateContext context);

}  // namespace fernwalk
