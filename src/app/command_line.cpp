/*
 * Turns the argument list into a ProgramCommand and builds the version and usage texts, without
 * printing anything itself.
 */
#include "app/command_line.h"

#include "bridge/app_state.h"
#include "foundation/program_info.h"

namespace fernwalk {

ProgramCommand read_command_line(const std::vector<std::string>& args) {
  // The count must match exactly: "--replay" with no file after it goes on to the loop, which
  // ignores it.
  if (args.size() == 3 && args[1] == "--replay") return {ProgramMode::replay, args[2]};
  if (args.size() == 2 && args[1] == "--version") return {ProgramMode::version, {}};
  ProgramCommand command;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Returning a fresh command drops a stdio_page already set, so headless wins in either order.
    if (args[i] == "--headless") return {ProgramMode::headless, {}};
    if (args[i] == "--stdio-page") command.stdio_page = true;
  }
  return command;
}

std::string version_text(std::string_view program) {
  return std::string(program) + " " + program_version + "\n";
}

std::string usage_text(std::string_view program, bool stdio_page) {
  std::string text;
  for (const char* form :
       {" [--headless] [--updated PID | --recovered PID]\n",
        " --stdio-page [--updated PID | --recovered PID]\n", " --replay FILE\n", " --version\n"}) {
    if (!stdio_page && std::string_view(form).find("--stdio-page") != std::string_view::npos) {
      continue;
    }
    // Seven spaces, as wide as "usage: ", line up the later forms.
    text += text.empty() ? "usage: " : "       ";
    text.append(program).append(form);
  }
  return text;
}

}  // namespace fernwalk
