/*
 * Turns the raw argument list into one ProgramCommand and builds the texts a program's main
 * prints. Reading is a series of early returns, so the order of the tests settles which flag wins:
 * help, then the two whole-line forms, then the flags that may stand anywhere. The help text
 * starts with the usage text, so both show the same forms. Nothing here prints or keeps state.
 */
#include "app/command_line.h"

#include "bridge/app_state.h"
#include "foundation/program_info.h"

namespace fernwalk {

ProgramCommand read_command_line(const std::vector<std::string>& args) {
  // Index 0 is the program's own name, so every scan starts at 1; an empty list runs no loop and
  // ends as a plain windowed start. This scan has to finish before the other tests: "--replay
  // --help" has three entries and would otherwise replay a file called "--help".
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return {ProgramMode::help, {}};
  }
  // The exact size makes these whole-line forms. "--replay" without a file, or with two, matches
  // neither test and falls through to the loop below, where it is ignored and the window opens.
  if (args.size() == 3 && args[1] == "--replay") return {ProgramMode::replay, args[2]};
  if (args.size() == 2 && args[1] == "--version") return {ProgramMode::version, {}};
  ProgramCommand command;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Returns a fresh command, dropping a stdio_page set earlier in the loop, so headless wins
    // over "--stdio-page" in either order.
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
  for (const char* form : {" [--headless] [--updated PID | --recovered PID]\n",
                           " --stdio-page [--updated PID | --recovered PID]\n", " --replay FILE\n",
                           " --version\n", " --help\n"}) {
    // The form's own text decides whether it is left out, so a reworded "--stdio-page" form must
    // keep that flag in it.
    if (!stdio_page && std::string_view(form).find("--stdio-page") != std::string_view::npos) {
      continue;
    }
    // Both strings are seven characters wide, which lines up the program name on each row under
    // the first.
    text += text.empty() ? "usage: " : "       ";
    text.append(program).append(form);
  }
  return text;
}

std::string help_text(std::string_view program, bool windows) {
  // One flag drives both choices: `windows` is passed on as `stdio_page`, so the usage form and
  // its explanation below appear together or not at all.
  std::string text = usage_text(program, windows);
  text +=
      "\n"
      "Fernwalk runs beside The Isle (Evrima) and shows what the game's log says (server, map,\n"
      "dinosaur, position and trail) on the companion site's page in its window.\n"
      "\n"
      "  (no flag)            open the window with the companion site's page\n"
      "  --headless           run without a window: the page's calls and the program's\n"
      "                       messages as JSON lines on standard input and output\n";
  if (windows) {
    text +=
        "  --stdio-page         the window, the tray and the rest, with the page's calls on\n"
        "                       standard input and output instead of the web view\n";
  }
  text +=
      "  --updated PID        wait for copy PID to end first (given by an update's restart)\n"
      "  --recovered PID      the same after a browser crash; no second restart after this one\n"
      "  --replay FILE        print the \"session\", \"pos\" and \"trail\" messages for a game "
      "log\n"
      "  --version            print the version\n"
      "  -h, --help           print this help\n"
      "Other arguments are ignored.\n"
      "\n"
      "Files:\n";
  if (windows) {
    text +=
        "  %LOCALAPPDATA%\\Fernwalk\\   settings.json, helper.log (and helper.log.old), backups\\\n"
        "                            (Engine.ini's backups), web\\ (the web view's data)\n"
        "  %LOCALAPPDATA%\\TheIsle\\Saved\\Logs\\TheIsle.log     the game's log, read only\n"
        "  %LOCALAPPDATA%\\TheIsle\\Saved\\Config\\WindowsClient\\Engine.ini\n"
        "                            the game's settings, where Fernwalk adds its logging lines\n";
  } else {
    text +=
        "  $XDG_DATA_HOME/fernwalk/  settings.json, helper.log (and helper.log.old), backups/\n"
        "                            (Engine.ini's backups), web/ (the web view's data);\n"
        "                            XDG_DATA_HOME is ~/.local/share when unset\n"
        "  TheIsle/Saved/Logs/TheIsle.log and TheIsle/Saved/Config/WindowsClient/Engine.ini\n"
        "                            the game's log (read only) and settings (Fernwalk adds its\n"
        "                            logging lines), in the game's Proton prefix under Steam's\n"
        "                            steamapps/compatdata, else under $XDG_DATA_HOME\n"
        "  $XDG_RUNTIME_DIR/fernwalk/  the lock and socket that keep one copy running\n"
        "\n"
        "Environment:\n"
        "  FERNWALK_PAGE_DRAWING=gpu|processor   how the page is drawn, instead of the choice\n"
        "                                        helper.log explains\n"
        "  XDG_DATA_HOME, XDG_RUNTIME_DIR        the folders above\n";
  }
  return text;
}

}  // namespace fernwalk
