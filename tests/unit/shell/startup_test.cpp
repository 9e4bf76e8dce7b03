#include "foundation/program_info.h"
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "shell/data_folder.h"
#include "support/fake_single_instance.h"
#include "support/program_hooks.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

struct TakeOverCase {
  std::vector<std::string> args;
  bool recovered;
  std::vector<ProcessId> replaced;
};

TEST(TakeOverArgs, TakesOnlyAFlagFollowedByAProcessId) {
  const std::vector<TakeOverCase> cases = {
      {{"fernwalk"}, false, {}},
      {{"fernwalk", "--updated", "123"}, false, {123}},
      {{"fernwalk", "--recovered", "77"}, true, {77}},
      {{"fernwalk", "--headless", "--updated", "4294967295"}, false, {4294967295u}},
      // The flag as the last argument has no id after it.
      {{"fernwalk", "--updated"}, false, {}},
      {{"fernwalk", "--recovered"}, false, {}},
      // Not a plain decimal id of 1 to 2^32-1: the flag still counts, the id does not.
      {{"fernwalk", "--updated", "12x"}, false, {}},
      {{"fernwalk", "--updated", "-5"}, false, {}},
      {{"fernwalk", "--updated", "+5"}, false, {}},
      {{"fernwalk", "--updated", "0"}, false, {}},
      {{"fernwalk", "--updated", "4294967296"}, false, {}},
      {{"fernwalk", "--recovered", ""}, true, {}},
      {{"fernwalk", "--updated", "--recovered", "9"}, true, {9}},
      {{"fernwalk", "--Updated", "5", "updated", "6"}, false, {}},
      {{"--updated", "5"}, false, {}},  // the program's own name is never a flag
  };
  for (const TakeOverCase& c : cases) {
    const TakeOverArgs parsed = parse_take_over_args(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(parsed.recovered, c.recovered) << shown;
    EXPECT_EQ(parsed.replaced, c.replaced) << shown;
  }
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A path below `folder` with the platform's separators.
std::string below(std::string folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) folder = join_path(folder, name);
  return folder;
}

class StartUp : public ::testing::Test {
 protected:
  StartUp() {
    options.local_app_data = temp / "local";
    options.game_app_data = temp / "game";
    options.program_path = below(temp.path(), {"bin", "fernwalk"});
    std::filesystem::create_directories(temp / "bin");
    std::filesystem::create_directories(temp / "game/TheIsle/Saved/Config/WindowsClient");
    for (const char* name : {"fernwalk", "fernwalk.old", "fernwalk.old-3", "other.old"}) {
      std::ofstream(temp / (std::string("bin/") + name)) << "x";
    }
  }
  ~StartUp() override { set_log_path(""); }

  std::string data() const { return join_path(options.local_app_data, data_folder_name()); }

  testing::TempFolder temp;
  StartOptions options;
  AppState state;
};

TEST_F(StartUp, LaysOutTheFoldersAndLoadsTheSettings) {
  const auto records = start_up(state, options, testing::unused_program_hooks(), nullptr);
  ASSERT_TRUE(records);
  EXPECT_TRUE(std::filesystem::is_directory(data()));
  EXPECT_EQ(records->settings_file.data_folder, data());
  EXPECT_TRUE(records->settings_file.first_run);
  EXPECT_EQ(records->context.game_log_path,
            below(options.game_app_data, {"TheIsle", "Saved", "Logs", "TheIsle.log"}));
  EXPECT_EQ(records->ini.context().config_root,
            below(options.game_app_data, {"TheIsle", "Saved", "Config"}));
  EXPECT_EQ(records->ini.context().backup_folder, join_path(data(), "backups"));
  // The parts refer to the one record of each kind.
  EXPECT_EQ(&records->context.settings, &records->settings);
  EXPECT_EQ(&records->context.settings_file, &records->settings_file);
  EXPECT_EQ(&records->context.ini, &records->ini);
  EXPECT_EQ(&records->context.session, &records->session);
  EXPECT_EQ(&records->context.state, &state);
  EXPECT_FALSE(state.page.recovered_start.load());

  // Copies that updates moved aside are gone; everything else stays.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp / "bin")) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"fernwalk", "other.old"}));

  {
    std::lock_guard lock(state.state_lock);
    save_settings(records->settings_file, records->settings);
  }
  AppState second_state;
  EXPECT_FALSE(start_up(second_state, options, testing::unused_program_hooks(), nullptr)
                   ->settings_file.first_run);
  const std::string log = read_text(join_path(data(), "helper.log"));
  const std::size_t first = log.find(" Start 0.3.17 (first run)\r\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(" Start 0.3.17\r\n", first), std::string::npos) << log;
}

// A write killed before its rename leaves its temporary file; the next start removes every one
// of them, in the data folder, the backups folder and beside Engine.ini, and nothing else.
TEST_F(StartUp, RemovesTheTemporariesOfKilledWrites) {
  const std::string ini_folder =
      below(options.game_app_data, {"TheIsle", "Saved", "Config", "WindowsClient"});
  const std::string backups = join_path(data(), "backups");
  std::filesystem::create_directories(backups);
  const std::vector<std::string> leftovers = {
      join_path(data(), "settings.json.fernwalk.tmp"),
      join_path(backups, "Engine-20240501-182203-045.ini.fernwalk.tmp"),
      join_path(ini_folder, "Engine.ini.fernwalk.tmp")};
  const std::vector<std::string> kept = {join_path(ini_folder, "Engine.ini"),
                                         join_path(backups, "Engine-original.ini"),
                                         join_path(data(), "notes.tmp")};
  for (const std::string& path : leftovers) std::ofstream(path) << "cut short";
  for (const std::string& path : kept) std::ofstream(path) << "keep";

  ASSERT_TRUE(start_up(state, options, testing::unused_program_hooks(), nullptr));
  for (const std::string& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_EQ(read_text(path), "keep") << path;
  EXPECT_NE(read_text(join_path(data(), "helper.log"))
                .find(" Removed 3 temporary files left by an earlier run\r\n"),
            std::string::npos);
}

TEST_F(StartUp, WithoutTheGamesFolderThereIsNoLogToFollow) {
  options.game_app_data.clear();
  const auto records = start_up(state, options, testing::unused_program_hooks(), nullptr);
  EXPECT_EQ(records->context.game_log_path, "");
  EXPECT_EQ(records->ini.context().config_root, "");
}

// The game's folder does not exist yet at start (its first run under Proton): it is looked for at
// each game check until it does, and then the log and Engine.ini are followed there. A folder
// that holds the game's data at start is never looked for again.
TEST_F(StartUp, AGameFolderThatAppearsLaterIsFollowed) {
  const std::string later = temp / "prefix";
  int looks = 0;
  bool found = false;
  options.game_app_data = temp / "no game here";
  options.find_game_folder_again = [&] {
    ++looks;
    return found ? later : std::string();
  };
  const auto records = start_up(state, options, testing::unused_program_hooks(), nullptr);
  ASSERT_TRUE(records->context.follow_late_game_folder);
  EXPECT_FALSE(records->context.follow_late_game_folder());
  EXPECT_EQ(records->context.game_log_path,
            below(options.game_app_data, {"TheIsle", "Saved", "Logs", "TheIsle.log"}));

  found = true;
  EXPECT_TRUE(records->context.follow_late_game_folder());
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(records->context.game_log_path,
            below(later, {"TheIsle", "Saved", "Logs", "TheIsle.log"}));
  EXPECT_EQ(records->ini.context().config_root, below(later, {"TheIsle", "Saved", "Config"}));
  EXPECT_EQ(records->ini.context().backup_folder, join_path(data(), "backups"));

  options.game_app_data = temp / "game";
  AppState second_state;
  EXPECT_FALSE(start_up(second_state, options, testing::unused_program_hooks(), nullptr)
                   ->context.follow_late_game_folder);
}

// Looking the game's folder up may scan every Steam library: a copy that only shows the running
// one never does, and a copy that starts follows the folder it found.
TEST_F(StartUp, LooksTheGameFolderUpOnlyOnceTheSingleInstanceIsOurs) {
  const std::string found = temp / "found";
  int lookups = 0;
  options.game_app_data.clear();
  options.look_up_game_folder = [&] {
    ++lookups;
    return GameFolderLookup{found, {}};
  };
  testing::FakeSingleInstance running;  // of the same version: it is shown, this copy ends
  EXPECT_FALSE(start_up(state, options, testing::unused_program_hooks(), &running));
  EXPECT_EQ(lookups, 0);

  testing::FakeSingleInstance none;
  none.lock_free = true;
  const auto records = start_up(state, options, testing::unused_program_hooks(), &none);
  ASSERT_TRUE(records);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(records->context.game_log_path,
            below(found, {"TheIsle", "Saved", "Logs", "TheIsle.log"}));
}

// Without a window to show, a copy beside a running one refuses to start: it asks the running
// copy for nothing (an older one would otherwise step aside, a hung one be ended) and has not
// touched the shared files. With the lock free it starts as any copy does.
TEST_F(StartUp, RefusingBesideARunningCopyAsksNothingAndTouchesNothing) {
  testing::FakeSingleInstance running;
  running.version_code = 300;  // older: a copy that hands over would make it go
  running.answer = 1;
  EXPECT_FALSE(start_up(state, options, testing::unused_program_hooks(), &running,
                        BesideRunningCopy::refuse));
  EXPECT_EQ(running.calls, (std::vector<std::string>{"try lock"}));
  EXPECT_FALSE(std::filesystem::exists(data()));

  testing::FakeSingleInstance none;
  none.lock_free = true;
  EXPECT_TRUE(
      start_up(state, options, testing::unused_program_hooks(), &none, BesideRunningCopy::refuse));
  EXPECT_EQ(none.calls, (std::vector<std::string>{"try lock"}));
  EXPECT_TRUE(std::filesystem::is_directory(data()));
}

}  // namespace
}  // namespace fernwalk
