// The Linux program with its window, on GTK and WebKitGTK. The fernwalk command runs it in its
// own place when no other mode was asked for (main_linux.cpp).
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "app/windowed_program.h"

int main(int argc, char** argv) {
  // Run from a file in memory, the process would be named after its descriptor; process lists
  // and the game's own checks should see the command's name.
  prctl(PR_SET_NAME, "fernwalk", 0, 0, 0);
  return fernwalk::run_windowed(std::vector<std::string>(argv, argv + argc));
}
