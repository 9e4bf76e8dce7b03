// The Linux program.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_program.h"
#include "app/windowed_program.h"
#include "foundation/app_state.h"
#include "platform/gtk/socket_single_instance.h"
#include "tracking/replay.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const fernwalk::ProgramCommand command = fernwalk::read_command_line(args);
  switch (command.mode) {
    case fernwalk::ProgramMode::replay:
      return fernwalk::run_replay(command.replay_file, std::cout, std::cerr);
    case fernwalk::ProgramMode::headless:
      // The peer on the other end of standard output may go away; its lines are then lost,
      // but the program goes on following the game until its input ends.
      std::signal(SIGPIPE, SIG_IGN);
      {
        // The same lock and socket as the window's: one copy of either kind at a time.
        fernwalk::SocketSingleInstance instance(fernwalk::version_code);
        return fernwalk::run_headless(std::move(args), &instance);
      }
    case fernwalk::ProgramMode::windowed: return fernwalk::run_windowed(std::move(args));
  }
  std::cerr << fernwalk::usage_text("fernwalk");
  return 2;
}
