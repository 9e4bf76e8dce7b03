// The update context of the real program, as each program composes it: the real site, files,
// HTTP, process start, status pushes and log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "update/run_update.h"

namespace fernwalk {

struct AppState;

// The context of the real program: this platform's files on the companion site, the running
// program file, the real HTTP, process start, status push (to app's main web view) and log.
// `share_standard_streams` hands stdin/stdout/stderr to the restarted copy (headless mode).
// Says once a run, through `log`, that updates are not signed when this build has no keys.
void note_unsigned_updates(AppState& app, const std::vector<UpdateKey>& keys,
                           const std::function<void(std::string_view)>& log);

UpdateContext system_update_context(AppState& app, std::function<void()> post_step_aside,
                                    std::vector<std::string> extra_restart_args,
                                    bool share_standard_streams);

}  // namespace fernwalk
