// The Windows program.
#include <windows.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_program.h"
#include "app/windowed_program_win32.h"
#include "platform/win32/win32_console_streams.h"
#include "platform/win32/win32_program_arguments.h"
#include "platform/win32/win32_single_instance.h"
#include "tracking/replay.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show_command) {
  // The name-first list is needed because read_command_line skips entry 0; the command-line string
  // wWinMain receives leaves the program's name out.
  std::vector<std::string> args = fernwalk::program_arguments();
  const fernwalk::ProgramCommand command = fernwalk::read_command_line(args);
  switch (command.mode) {
    case fernwalk::ProgramMode::headless: {
      // Both locals must outlive the run: they stay in scope until run_headless returns, then go
      // in reverse order, the instance before the streams.
      const fernwalk::HeadlessStandardStreams streams;
      // The same mutex as the window's: one copy of either kind at a time.
      fernwalk::Win32SingleInstance instance;
      return fernwalk::run_headless(std::move(args), instance);
    }
    case fernwalk::ProgramMode::version: {
      fernwalk::ConsoleOutput console;
      console.out() << fernwalk::version_text("Fernwalk");
      return 0;
    }
    case fernwalk::ProgramMode::help: {
      fernwalk::ConsoleOutput console;
      console.out() << fernwalk::help_text("Fernwalk", true);
      return 0;
    }
    case fernwalk::ProgramMode::replay: {
      fernwalk::ConsoleOutput console;
      return fernwalk::run_replay(command.replay_file, console.out(), console.err());
    }
    case fernwalk::ProgramMode::windowed: {
      fernwalk::WindowedStart start;
      // With SW_SHOWNORMAL this stays false and the window opens in front; either minimised value
      // makes show_window start it minimised instead.
      start.minimized = show_command == SW_MINIMIZE || show_command == SW_SHOWMINNOACTIVE;
      start.stdio_page = command.stdio_page;
      return fernwalk::run_windowed(std::move(args), start);
    }
  }
  // Each mode above returns, so only a value outside the enumeration gets here; it ends with the
  // usage on the error stream and exit code 2.
  fernwalk::ConsoleOutput console;
  console.err() << fernwalk::usage_text("Fernwalk", true);
  return 2;
}
