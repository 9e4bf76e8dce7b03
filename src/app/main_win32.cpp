// The Windows program.
#include <windows.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_program.h"
#include "platform/win32/console_streams.h"
#include "platform/win32/program_arguments.h"
#include "tracking/replay.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> args = fernwalk::program_arguments();
  const fernwalk::ProgramCommand command = fernwalk::read_command_line(args);
  if (command.mode == fernwalk::ProgramMode::headless) {
    const fernwalk::HeadlessStandardStreams streams;
    return fernwalk::run_headless(std::move(args));
  }
  fernwalk::ConsoleOutput console;
  if (command.mode == fernwalk::ProgramMode::replay) {
    return fernwalk::run_replay(command.replay_file, console.out(), console.err());
  }
  // The windowed program (WebView2) comes later.
  console.err() << fernwalk::usage_text("Fernwalk")
                << "The windowed program is not built yet; --headless runs everything else.\n";
  return 2;
}
