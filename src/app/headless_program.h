// The whole program without a window: `fernwalk --headless`. The page bridge speaks JSON lines
// on standard input and output (stdio_protocol.h); everything else (start-up, settings, the
// tracker, Engine.ini, the updater, the exit) is the same as in the windowed program.
#pragma once

#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "shell/program_run.h"

namespace fernwalk {

// Runs until the end of input, the page's "exit" command, the end of the session (a signal on
// Linux, a console event on Windows: foundation/end_of_session.h) or another copy taking over;
// returns the process exit code. `args` as the program received them, its own name first
// ("--updated PID" and "--recovered PID" are honoured as at every start). It takes part in the
// single instance through `instance`, as the windowed program does: beside a running copy it
// does not start (one line on stderr, exit code refused_beside_running_copy), and while it runs,
// later copies find it and are answered.
int run_headless(std::vector<std::string> args, SingleInstance& instance);

}  // namespace fernwalk
