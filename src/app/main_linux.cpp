// The Linux program: wiring only.
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/headless/headless_program.h"
#include "tracking/replay.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--replay") == 0) {
    return fernwalk::run_replay(argv[2], std::cout, std::cerr);
  }
  const std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--headless") {
      // The peer on the other end of standard output may go away; its lines are then lost,
      // but the program goes on following the game until its input ends.
      std::signal(SIGPIPE, SIG_IGN);
      return fernwalk::run_headless(args);
    }
  }
  // The windowed program (GTK and WebKitGTK) comes later.
  std::cerr << "usage: fernwalk --headless [--updated PID | --recovered PID]\n"
               "       fernwalk --replay FILE\n"
               "The windowed program is not built yet; --headless runs everything else.\n";
  return 2;
}
