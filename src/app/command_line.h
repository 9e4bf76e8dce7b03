// What the program was asked to do, read the same way by every program's main: run with a
// window, run headless, replay a log or tell its version; and the texts they print.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

enum class ProgramMode { windowed, headless, replay, version, help };

struct ProgramCommand {
  ProgramMode mode = ProgramMode::windowed;
  std::string replay_file;  // for ProgramMode::replay
  // The windowed program with its page bridge on standard input and output instead of the web
  // view ("--stdio-page"; the Windows program, for trying its window where no web view runtime
  // exists).
  bool stdio_page = false;
};

// `args` as the program received them, its own name first. "--help" or "-h" anywhere asks for
// the help and nothing else; "--replay FILE" and "--version" must be the whole command line;
// "--headless" and "--stdio-page" may stand anywhere, beside the take-over flags that start-up
// reads. Other arguments are ignored.
ProgramCommand read_command_line(const std::vector<std::string>& args);

// What "--version" prints: the program's name and version, and a line break.
std::string version_text(std::string_view program);

// The usage text, one line per form, ending in a line break. `program` is the name to show;
// `stdio_page` adds the form with "--stdio-page", which only the Windows program offers.
std::string usage_text(std::string_view program, bool stdio_page = false);

// What "--help" prints: the usage, what each flag does, where the program keeps its files and
// finds the game's, and the environment it reads; `windows` for the Windows program (its own
// folders, and --stdio-page).
std::string help_text(std::string_view program, bool windows);

}  // namespace fernwalk
