// The Linux `fernwalk` command: replay and headless runs here; a window is the windowed
// program's, which the command carries (windowed_launch.h).
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_program.h"
#include "app/windowed_launch.h"
#include "bridge/app_state.h"
#include "foundation/program_info.h"
#include "platform/posix/socket_single_instance.h"
#include "tracking/replay.h"

extern "C" const unsigned char fernwalk_windowed_program_begin[];
extern "C" const unsigned char fernwalk_windowed_program_end[];

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const fernwalk::ProgramCommand command = fernwalk::read_command_line(args);
  switch (command.mode) {
    case fernwalk::ProgramMode::version: std::cout << fernwalk::version_text("fernwalk"); return 0;
    case fernwalk::ProgramMode::help: std::cout << fernwalk::help_text("fernwalk", false); return 0;
    case fernwalk::ProgramMode::replay:
      return fernwalk::run_replay(command.replay_file, std::cout, std::cerr);
    case fernwalk::ProgramMode::headless:
      // The peer on the other end of standard output may go away; its lines are then lost,
      // but the program goes on following the game until its input ends.
      std::signal(SIGPIPE, SIG_IGN);
      {
        // The same lock and socket as the window's: one copy of either kind at a time.
        fernwalk::SocketSingleInstance instance(fernwalk::version_code);
        return fernwalk::run_headless(std::move(args), instance);
      }
    case fernwalk::ProgramMode::windowed:
      return fernwalk::run_carried_program(
          {fernwalk_windowed_program_begin, fernwalk_windowed_program_end}, argv);
  }
  std::cerr << fernwalk::usage_text("fernwalk");
  return 2;
}
