#include "app/command_line.h"
#include "foundation/program_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/app_state.h"

namespace fernwalk {
namespace {

TEST(CommandLine, EachFormIsReadAsItsMode) {
  struct Case {
    std::vector<std::string> args;
    ProgramMode mode;
    std::string replay_file;
    bool stdio_page;
  };
  const std::vector<Case> cases = {
      {{"fernwalk"}, ProgramMode::windowed, "", false},
      {{"fernwalk", "--updated", "41"}, ProgramMode::windowed, "", false},
      {{"fernwalk", "--updated", "41", "--headless"}, ProgramMode::headless, "", false},
      {{"fernwalk", "--stdio-page"}, ProgramMode::windowed, "", true},
      {{"fernwalk", "--replay", "TheIsle.log"}, ProgramMode::replay, "TheIsle.log", false},
      // Only alone: beside other arguments these are not what was asked for.
      {{"fernwalk", "--replay"}, ProgramMode::windowed, "", false},
      {{"fernwalk", "--version"}, ProgramMode::version, "", false},
      {{"fernwalk", "--version", "--headless"}, ProgramMode::headless, "", false},
      // Asking for help wins wherever it stands; unknown flags stay ignored.
      {{"fernwalk", "--help"}, ProgramMode::help, "", false},
      {{"fernwalk", "--headless", "-h"}, ProgramMode::help, "", false},
      {{"fernwalk", "--no-such-flag"}, ProgramMode::windowed, "", false},
  };
  for (const Case& c : cases) {
    const ProgramCommand command = read_command_line(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(command.mode, c.mode);
    EXPECT_EQ(command.replay_file, c.replay_file);
    EXPECT_EQ(command.stdio_page, c.stdio_page);
  }
}

TEST(CommandLine, TheVersionAndTheUsageNameEveryForm) {
  EXPECT_EQ(version_text("fernwalk"), "fernwalk " + std::string(program_version) + "\n");
  EXPECT_EQ(usage_text("fernwalk"),
            "usage: fernwalk [--headless] [--updated PID | --recovered PID]\n"
            "       fernwalk --replay FILE\n"
            "       fernwalk --version\n"
            "       fernwalk --help\n");
  EXPECT_NE(usage_text("Fernwalk", true).find("Fernwalk --stdio-page"), std::string::npos);
}

// The help names every flag and, for each program, the folders it keeps its files in.
TEST(CommandLine, TheHelpNamesEachFlagAndTheProgramsFolders) {
  struct Case {
    bool windows;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {false,
       {"--headless", "--updated PID", "--recovered PID", "--replay FILE", "--version", "--help",
        "$XDG_DATA_HOME/fernwalk/", "settings.json", "helper.log", "Engine.ini",
        "FERNWALK_PAGE_DRAWING"},
       {"--stdio-page", "%LOCALAPPDATA%"}},
      {true,
       {"--headless", "--stdio-page", "--replay FILE", "%LOCALAPPDATA%\\Fernwalk\\",
        "settings.json", "Engine.ini"},
       {"XDG_DATA_HOME"}},
  };
  for (const Case& c : cases) {
    const std::string text = help_text(c.windows ? "Fernwalk" : "fernwalk", c.windows);
    SCOPED_TRACE(c.windows ? "windows" : "linux");
    EXPECT_EQ(text.rfind(usage_text(c.windows ? "Fernwalk" : "fernwalk", c.windows), 0), 0u);
    for (const std::string& word : c.present) EXPECT_NE(text.find(word), std::string::npos) << word;
    for (const std::string& word : c.absent) EXPECT_EQ(text.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace fernwalk
