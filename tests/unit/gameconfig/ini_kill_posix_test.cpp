// Fernwalk killed at any step of a burst of logging commands must never leave its lines in
// Engine.ini without a record of them, nor take one of the player's own lines for its own: the
// next run, with logging turned off, gives the player's file back byte for byte.
//
// A child process runs the commands and is killed (SIGKILL, as a crash or a task manager would)
// right before its Nth change to the disk, for every N until a child gets through them all. After
// each kill a fresh start in this process loads settings.json as the killed run left it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/files.h"
#include "foundation/settings.h"
#include "gameconfig/backups.h"
#include "gameconfig/ini_manager.h"
#include "support/game_config_folder.h"

namespace fernwalk {
namespace {

using testing::GameConfigFolder;

// The player's own file: a comment, a [Core.Log] section that already holds one of the two lines
// Fernwalk wants (with its value, so it must stay the player's), a [LogFiles] section of theirs
// and a last section that ends the file.
const std::string players_file =
    "; my settings\r\n"
    "[Core.Log]\r\n"
    "LogPlayerController=Verbose\r\n"
    "\r\n"
    "[LogFiles]\r\n"
    "PurgeLogsDays=3\r\n"
    "\r\n"
    "[/Script/Engine.Engine]\r\n"
    "bSmoothFrameRate=True\r\n";

int steps_before_kill = 0;  // the child's countdown; 0 in this process: never kills

void kill_at_the_chosen_step(FileStep step, const std::string&) {
  if (step == FileStep::Read) return;  // reading changes nothing on the disk
  if (--steps_before_kill == 0) ::raise(SIGKILL);
}

// What the page's commands do, in a row: logging on, another number of old logs, a restore of
// the original backup (which turns logging off), logging on again, and off. The restore only
// where the player had a file: otherwise the "original" is a file Fernwalk made itself.
void run_commands(const EngineIniContext& context, const std::string& data_folder, bool restore) {
  SettingsFile file = make_settings_file(data_folder);
  Settings settings = load_settings(file);
  std::recursive_mutex state_lock;
  IniManager manager(context, settings, file, state_lock);
  settings.LoggingEnabled = true;
  settings.KeepLogFiles = 2;
  manager.sync_after_user_change(false);
  settings.KeepLogFiles = 5;
  manager.sync_after_user_change(false);
  if (restore) {
    std::string error;
    restore_backup(context, "Engine-original.ini", settings.Ini, error, [&] {
      settings.LoggingEnabled = false;
      return manager.save_record();
    });
    settings.LoggingEnabled = false;
    save_settings(file, settings);
  }
  settings.LoggingEnabled = true;
  manager.sync_after_user_change(false);
  settings.LoggingEnabled = false;
  manager.sync_after_user_change(false);
}

// A line of Fernwalk's in the file that the player's file lacks; a record that lags misses one.
int lines_missing_from_record(const std::string& text, const IniRecord& record) {
  int missing = 0;
  for (const IniEntry& line : wanted_entries(true, 5)) {
    for (const char* count : {"2", "5"}) {
      IniEntry entry = line;
      if (entry.key == "MaxLogFilesOnDisk") entry.value = count;
      bool found = false;
      const std::string value = get_ini_value(text, entry.section, entry.key, found);
      bool in_players_file = false;
      get_ini_value(players_file, entry.section, entry.key, in_players_file);
      if (!found || in_players_file || value != entry.value) continue;
      bool recorded = false;
      for (const IniEntry& added : record.Added) recorded = recorded || same_entry(added, entry);
      if (!recorded) ++missing;
    }
  }
  return missing;
}

// Runs `body` in a child killed right before its `kill_at`th change to the disk; true when the
// child got through without reaching it.
bool run_killed_at(int kill_at, const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    steps_before_kill = kill_at;
    watch_file_steps(kill_at_the_chosen_step);
    body();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "the child did not run";
    return true;
  }
  EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
      << "status " << status;
  return WIFEXITED(status);
}

// A start after a kill: logging off at once, as the player would turn it.
void start_and_turn_logging_off(const EngineIniContext& context, const std::string& data_folder) {
  SettingsFile file = make_settings_file(data_folder);
  Settings settings = load_settings(file);
  std::recursive_mutex state_lock;
  IniManager manager(context, settings, file, state_lock);
  settings.LoggingEnabled = false;
  manager.sync_after_user_change(false);
}

struct Tally {
  int kills = 0;
  int lagging = 0;
  int in_flight = 0;  // starts that found an announced edit to decide
};

TEST(IniKillTest, EveryStepOfABurstOfCommandsCanBeKilledWithoutLosingTrack) {
  for (const bool file_existed : {true, false}) {
    SCOPED_TRACE(file_existed ? "the player's Engine.ini" : "no Engine.ini before");
    Tally tally;
    bool finished = false;
    for (int kill_at = 1; !finished; ++kill_at) {
      ASSERT_LT(kill_at, 2000) << "the commands never got through";
      GameConfigFolder game;
      const std::string data_folder = game.temp / "data";
      if (file_existed) game.write_ini(players_file);
      const std::string original = file_existed ? players_file : "";

      finished =
          run_killed_at(kill_at, [&] { run_commands(game.context, data_folder, file_existed); });
      if (!finished) ++tally.kills;

      SCOPED_TRACE("killed before change " + std::to_string(kill_at));
      // The next start: settings.json is whole (never damaged), whatever the moment.
      SettingsFile file = make_settings_file(data_folder);
      Settings settings = load_settings(file);
      ASSERT_FALSE(std::filesystem::exists(file.settings_path + ".damaged"));
      if (settings.Ini.InFlight) ++tally.in_flight;
      std::recursive_mutex state_lock;
      IniManager manager(game.context, settings, file, state_lock);
      // Looking at the file decides an edit in flight; the record then names every line of
      // Fernwalk's that is in it.
      manager.sync_logging_lines(true);
      const int lagging = lines_missing_from_record(game.read_ini(), settings.Ini);
      EXPECT_EQ(lagging, 0);
      tally.lagging += lagging;

      settings.LoggingEnabled = false;
      manager.sync_after_user_change(false);
      EXPECT_EQ(game.ini_exists(), file_existed);
      EXPECT_EQ(game.read_ini(), original);
      EXPECT_TRUE(settings.Ini.Added.empty());
      EXPECT_FALSE(settings.Ini.InFlight);
    }
    std::printf(
        "%s: %d kills, one before every change; %d starts found an edit in flight, %d "
        "records lagged the file\n",
        file_existed ? "existing Engine.ini" : "missing Engine.ini", tally.kills, tally.in_flight,
        tally.lagging);
    EXPECT_GT(tally.in_flight, 0);
  }
}

// The start after a kill writes too (it decides the edit in flight, then takes the lines out):
// killed at any of its own steps, the start after that still gives the player's file back.
TEST(IniKillTest, TheStartAfterAKillCanBeKilledAsWell) {
  int kills = 0;
  bool finished = false;
  for (int first_kill = 1; !finished; ++first_kill) {
    ASSERT_LT(first_kill, 2000);
    GameConfigFolder game;
    const std::string data_folder = game.temp / "data";
    game.write_ini(players_file);
    finished = run_killed_at(first_kill, [&] { run_commands(game.context, data_folder, true); });
    {
      // Only the kills that leave an edit in flight: the others leave nothing to decide.
      SettingsFile file = make_settings_file(data_folder);
      if (!load_settings(file).Ini.InFlight) continue;
    }
    bool recovered = false;
    for (int second_kill = 1; !recovered; ++second_kill) {
      ASSERT_LT(second_kill, 200);
      SCOPED_TRACE("killed before change " + std::to_string(first_kill) + ", then before " +
                   std::to_string(second_kill) + " of the next start");
      const std::string killed_folder = game.temp / ("data-" + std::to_string(second_kill));
      const std::string ini_copy = game.read_ini();
      std::filesystem::copy(data_folder, killed_folder, std::filesystem::copy_options::recursive);
      recovered = run_killed_at(second_kill,
                                [&] { start_and_turn_logging_off(game.context, killed_folder); });
      if (!recovered) ++kills;
      start_and_turn_logging_off(game.context, killed_folder);
      EXPECT_EQ(game.read_ini(), players_file);
      GameConfigFolder::write(game.ini_path, ini_copy);  // the first kill's file, for the next
      std::filesystem::remove_all(killed_folder);
    }
  }
  std::printf("%d kills of a start after a kill that left an edit in flight\n", kills);
  EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace fernwalk
