// The program with its window: `fernwalk` on Linux. The main window hosts the companion site's
// page in a web view, with the tray icon, the single instance and the orderly exit.
#pragma once

#include <string>
#include <vector>

namespace fernwalk {

// Runs until exit_app ends the loop; returns the process exit code (2 without a display).
// `args` as the program received them, its own name first.
int run_windowed(std::vector<std::string> args);

}  // namespace fernwalk
