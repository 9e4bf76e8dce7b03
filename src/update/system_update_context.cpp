/*
 * Fills an UpdateContext with the real site paths, program file, HTTP, process start, status and
 * log that run_update works through. The context is moved into the worker's thread, so its lambdas
 * hold copies of the strings they need. Only `app` is held by reference and must outlive the
 * worker.
 */
#include "update/system_update_context.h"

#include "bridge/app_state.h"
#include "foundation/build_config.h"
#include "foundation/diagnostic_log.h"
#include "foundation/processes.h"
#include "foundation/program_info.h"
#include "update/http.h"
#include "update/package_install.h"
#include "update/site_files.h"
#include "update/update_status.h"

namespace fernwalk {

void note_unsigned_updates(AppState& app, const std::vector<UpdateKey>& keys,
                           const std::function<void(std::string_view)>& log) {
  // The exchange sets the flag and returns its old value, so only the first call without keys
  // logs.
  if (keys.empty() && !app.unsigned_updates_noted.exchange(true)) {
    log("Updates are not signed in this build: only the site's checksum is checked");
  }
}

UpdateContext system_update_context(AppState& app, std::function<void()> post_step_aside,
                                    std::vector<std::string> extra_restart_args,
                                    bool share_standard_streams) {
  const UpdateSiteFiles site = update_site_files();
  UpdateContext context;
  context.own_version = program_version;
  context.version_path = site.version_file;
  context.program_download_path = site.program_file;
  context.program_path = current_program_path();
  context.extra_restart_args = std::move(extra_restart_args);
  context.update_keys = built_in_update_keys();
  // Looks at the setting's text, not the parsed list: text that yields no key still demands a
  // signature.
  context.signatures_required = *build::update_keys != '\0';
  // The small version file has a deadline; the program a floor of progress and a deadline.
  context.http_get = [version_file = context.version_path](const std::string& path,
                                                           std::string& body, std::string& error) {
    // Any path but the version file's gets the program's limits.
    return http_get(path, path == version_file ? version_file_limits : program_download_limits,
                    body, error);
  };
  context.start_program = [share_standard_streams](const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   std::uint32_t& error) {
    ProcessId pid = 0;
    // The new process's id is dropped; run_update only needs to know whether the start succeeded.
    return start_process(program, arguments, share_standard_streams, pid, error);
  };
  context.post_step_aside = std::move(post_step_aside);
  context.send_status = [&app](std::string_view state, std::string_view detail) {
    update_status(app, state, detail);
  };
  context.log = [](std::string_view line) { write_log(line); };
  // Has to come after context.log is set, since it calls it. With keys named but none readable the
  // note would be untrue, as such updates are refused.
  if (!context.signatures_required) note_unsigned_updates(app, context.update_keys, context.log);
  context.installed_by_package_manager = [path = context.program_path] {
    return fernwalk::installed_by_package_manager(path, file_owned_by_package);
  };
  context.download_page = std::string(site_base_url) + "download/";
  return context;
}

}  // namespace fernwalk
