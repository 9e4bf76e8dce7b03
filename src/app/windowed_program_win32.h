// The Windows program with its window: the main window hosts the companion site's page in a web
// view, with the tray icon, the single instance and the orderly exit.
#pragma once

#include <string>
#include <vector>

namespace fernwalk {

struct WindowedStart {
  // The program was started minimised (SW_MINIMIZE or SW_SHOWMINNOACTIVE).
  bool minimized = false;
  // The page bridge on standard input and output in place of the web view (--stdio-page).
  bool stdio_page = false;
};

// Runs until exit_app ends the loop; returns the process exit code: 0, or 1 when the web view
// could not be created. `args` as the program received them, its own name first.
int run_windowed(std::vector<std::string> args, const WindowedStart& start);

}  // namespace fernwalk
