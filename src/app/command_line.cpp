#include "app/command_line.h"

namespace fernwalk {

ProgramCommand read_command_line(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[1] == "--replay") return {ProgramMode::replay, args[2]};
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--headless") return {ProgramMode::headless, {}};
  }
  return {ProgramMode::windowed, {}};
}

std::string usage_text(std::string_view program) {
  std::string text;
  for (const char* form :
       {" [--headless] [--updated PID | --recovered PID]\n", " --replay FILE\n"}) {
    text += text.empty() ? "usage: " : "       ";
    text.append(program).append(form);
  }
  return text;
}

}  // namespace fernwalk
