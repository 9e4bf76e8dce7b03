// A player's settings must survive Fernwalk being killed at any moment, also in the middle of
// a save. Child processes save without pause while this process kills them at random moments;
// after every kill settings.json must load as one complete saved version.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "bridge/app_state.h"
#include "foundation/settings.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Several independent folders are tried at once, so that the waits of one (for the scheduler,
// for the disk) overlap with the work of the others; every kill is still checked on its own.
constexpr int lane_count = 4;
constexpr int round_count = 130;  // 520 kills

// A killed process loses nothing that already reached the page cache, so a memory file system
// shows the same outcomes as a disk, without every save waiting for the disk's flushes.
std::filesystem::path fast_folder_base() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::path{};
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two records that differ from the first bytes of the file to the last, with a long Engine.ini
// record in the middle so that writing one takes a while.
Settings version(int which) {
  Settings s;
  s.KeepLogFiles = which == 0 ? 3 : -1;
  s.WindowLeft = which == 0 ? 10 : 1920;
  s.WindowWidth = which == 0 ? 800 : 1600;
  s.WindowHeight = which == 0 ? 600 : 900;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(which * 100000 + i);
    s.Ini.Added.push_back({"Section" + n, "Key" + n, "Value" + n});
  }
  s.Ini.IniPath = which == 0 ? "C:\\first\\Engine.ini" : "C:\\second\\Engine.ini";
  s.OverlaySize = which == 0 ? 200 : 400;
  s.GameViewScale = which == 0 ? 50 : 200;
  return s;
}

// Alternates, starting with the version that is not in the file now, so every save changes it.
[[noreturn]] void save_forever(const SettingsFile& file, const Settings (&versions)[2], int first) {
  AppState state;  // no main window: each version's placement stays as it is
  Settings settings[2] = {versions[0], versions[1]};
  for (int i = first;; i = 1 - i) save_settings(file, settings[i]);
}

struct Lane {
  SettingsFile file;
  int in_file = 0;  // which version the file held after the last kill
  pid_t child = -1;
};

// Ends and reaps every child still running when the test stops early, so none keeps saving.
struct ChildReaper {
  std::array<Lane, lane_count>& lanes;
  ~ChildReaper() {
    for (Lane& lane : lanes) {
      if (lane.child <= 0) continue;
      ::kill(lane.child, SIGKILL);
      ::waitpid(lane.child, nullptr, 0);
    }
  }
};

struct Tally {
  int kills = 0;
  int ended[2] = {0, 0};
  int changed = 0;      // the kill found the other version than the one before it
  int interrupted = 0;  // the kill left a temporary file behind: it struck mid-write
};

TEST(SettingsCrashTest, KilledSaveAlwaysLeavesOneCompleteVersion) {
  testing::TempFolder folder(fast_folder_base());
  ASSERT_FALSE(folder.path().empty());
  const Settings versions[2] = {version(0), version(1)};
  const std::string texts[2] = {settings_json(versions[0]), settings_json(versions[1])};

  // Each folder starts with a saved version, as after the first real save. Timing these saves
  // sets the range of kill moments to a few saves, so that kills land at every step of one.
  std::array<Lane, lane_count> lanes;
  const ChildReaper reaper{lanes};
  AppState state;
  const Clock::time_point timing_start = Clock::now();
  for (int i = 0; i < lane_count; ++i) {
    lanes[i].file = make_settings_file(folder / ("lane" + std::to_string(i)));
    Settings first = versions[0];
    save_settings(lanes[i].file, first);
  }
  const auto save_time =
      std::chrono::duration_cast<microseconds>(Clock::now() - timing_start) / lane_count;
  // Starting a child can take longer than a save (tens of milliseconds for a sanitizer build
  // on a busy machine), so the range also covers that; a kill before the child's first save
  // would prove nothing.
  std::uniform_int_distribution<long> kill_moment(0, save_time.count() * 2 + 30000);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  Tally tally;
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < round_count; ++round) {
    std::array<std::pair<long, int>, lane_count> schedule;  // (moment, lane)
    for (int i = 0; i < lane_count; ++i) {
      lanes[i].child = fork();
      ASSERT_GE(lanes[i].child, 0) << "fork failed";
      if (lanes[i].child == 0) save_forever(lanes[i].file, versions, 1 - lanes[i].in_file);
      schedule[i] = {kill_moment(random), i};
    }
    std::sort(schedule.begin(), schedule.end());
    const Clock::time_point forked = Clock::now();
    for (const auto& [moment, lane] : schedule) {
      std::this_thread::sleep_until(forked + microseconds(moment));
      ::kill(lanes[lane].child, SIGKILL);
    }

    for (Lane& lane : lanes) {
      int status = 0;
      ASSERT_EQ(::waitpid(lane.child, &status, 0), lane.child);
      lane.child = -1;
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "a saving child ended by itself (status " << status << ")";

      const std::string& path = lane.file.settings_path;
      if (std::filesystem::exists(path + ".fernwalk.tmp")) ++tally.interrupted;
      const std::string bytes = read_text(path);
      const int which = bytes == texts[0] ? 0 : bytes == texts[1] ? 1 : -1;
      ASSERT_NE(which, -1) << "after kill " << tally.kills << " settings.json holds "
                           << bytes.size() << " bytes that are neither saved version";

      SettingsFile check = lane.file;
      const Settings loaded = load_settings(check);
      ASSERT_FALSE(check.first_run) << "after kill " << tally.kills;
      ASSERT_FALSE(std::filesystem::exists(path + ".damaged"));
      ASSERT_EQ(settings_json(loaded), texts[which]);

      ++tally.kills;
      ++tally.ended[which];
      if (which != lane.in_file) ++tally.changed;
      lane.in_file = which;
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  EXPECT_GE(tally.kills, 500);
  // Without saves completed in the children the test would have proved nothing.
  EXPECT_GT(tally.changed, 0);
  std::cout << tally.kills << " kills in " << elapsed.count() << " ms (one save about "
            << save_time.count() << " us, " << texts[0].size() << " bytes): " << tally.ended[0]
            << " left the first version, " << tally.ended[1] << " the second, " << tally.changed
            << " a newer one than the kill before, " << tally.interrupted
            << " struck mid-write (temporary file left behind)\n";
}

}  // namespace
}  // namespace fernwalk
