// One tracker pass at a time, against a real log file, a chosen clock, a chosen process list,
// and a recording main page, mini-map page and main window.
#include "foundation/window_messages.h"
#include "tracker_thread/tracker_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/app_state.h"
#include "bridge/host_object.h"
#include "foundation/files.h"
#include "foundation/json.h"
#include "support/app_fixture.h"
#include "tracking/log_watch.h"

namespace fernwalk {
namespace {

using testing::FakeDesktopWindow;
using testing::FakeWebHost;
using testing::GameConfigFolder;

// The log lines' own time: 2024-05-01 18:22:03.045 UTC. The clock starts a second later, so
// movements count as live.
constexpr double log_time = 1714587723.045;
constexpr double start = 1714587724.0;

const std::string stamp = "[2024.05.01-18.22.03:045][123]";
const std::string log_opened = "Log file open, 05/01/24 18:22:03";
const std::string surviving =
    stamp + "LogTheIsleOnline: Rich presence: Dryosaurus on Gateway (steam_display=#TI_Surviving)";
const std::string menu_released =
    stamp +
    "LogViewport: Display: Viewport MouseCaptureMode Changed, CapturePermanently -> NoCapture";
const std::string welcomed =
    stamp + "LogNet: Welcomed by server (Level: /Game/Maps/Gateway/Gateway)";

std::string movement(int x) {
  return stamp +
         "LogNetPlayerMovement: VeryVerbose: ClientMove Time 123.45 Acceleration X=0.000 Y=0.000 "
         "Z=0.000 Velocity X=1.000 Y=2.000 Z=0.000 Position X=" +
         std::to_string(x) +
         ".000 Y=500.000 Z=100.000 Rotation R(P=0.000000 Y=45.000000 "
         "R=0.000000) Mode Walking";
}

constexpr std::string_view envelope_head = "window.__fernHost&&window.__fernHost.receive(";
constexpr std::string_view envelope_tail = ");";

class Tracker : public testing::AppFixture {
 protected:
  Tracker() {
    ensure_directory(file.data_folder);
    ensure_directory(parent_folder(context.game_log_path));
    state.page.page_ready = true;
    state.page.window_visible = true;
    loop = std::make_unique<TrackerLoop>(
        context, TrackerClock{[this] { return now; }, [this] { return tick; },
                              [this](std::uint32_t milliseconds) {
                                sleeps.push_back(milliseconds);
                                if (on_sleep) on_sleep();
                              }});
  }

  void write_log_file(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    GameConfigFolder::write(context.game_log_path, text);
  }
  void append_log(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    append_file(context.game_log_path, text);
  }

  // Runs one pass at `at`, lets the window thread evaluate what was dispatched, and returns the
  // message types the main page received in that pass (one batch at most). The wall clock
  // shows `at` moved by `wall_shift`; the tick count runs on from 0 at `start`, whatever the
  // wall clock does.
  std::vector<std::string> pass_at(double at) {
    now = at + wall_shift;
    tick = static_cast<std::uint64_t>(std::llround((at - start) * 1000));
    loop->pass();
    return page_types();
  }
  // The message types the main page received since the last look.
  std::vector<std::string> page_types() { return types_of(new_scripts(page, page_seen)); }
  // The message of `type` in the last batch looked at; the pass's decision itself is
  // pass_decision_test's, so these tests look only for the messages their case is about.
  const JsonValue& told(std::string_view type) {
    for (const JsonValue& message : last_batch) {
      if (get_string(message, "t", "") == type) return message;
    }
    ADD_FAILURE() << "no " << type << " message";
    static const JsonValue none;
    return none;
  }
  // The message types the mini-map page received since the last look.
  std::vector<std::string> minimap_types() { return types_of(new_scripts(minimap, minimap_seen)); }

  std::size_t refreshes() const {
    const auto posts = window.posts();
    return static_cast<std::size_t>(
        std::count_if(posts.begin(), posts.end(), [](const FakeDesktopWindow::Post& post) {
          return post.first == WM_OVERLAY_REFRESH && post.second == 0;
        }));
  }

  std::size_t log_count(const std::string& text) const {
    const std::string log = log_lines();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  double now = start;
  std::uint64_t tick = 0;
  double wall_shift = 0;  // seconds the system clock was set forward (negative: back)
  std::vector<std::uint32_t> sleeps;
  std::function<void()> on_sleep;
  std::unique_ptr<TrackerLoop> loop;
  std::vector<JsonValue> last_batch;

 private:
  static std::vector<std::string> new_scripts(FakeWebHost& host, std::size_t& seen) {
    host.run_pending();
    const std::vector<std::string> scripts = host.scripts();
    std::vector<std::string> fresh(scripts.begin() + static_cast<std::ptrdiff_t>(seen),
                                   scripts.end());
    seen = scripts.size();
    return fresh;
  }

  std::vector<std::string> types_of(const std::vector<std::string>& scripts) {
    EXPECT_LE(scripts.size(), 1u) << "one batch per page and pass";
    std::vector<std::string> types;
    last_batch.clear();
    for (const std::string& script : scripts) {
      std::string_view text = script;
      EXPECT_TRUE(text.starts_with(envelope_head) && text.ends_with(envelope_tail)) << script;
      text.remove_prefix(envelope_head.size());
      text.remove_suffix(envelope_tail.size());
      JsonValue batch;
      EXPECT_TRUE(parse_json(text, batch)) << script;
      for (const JsonValue& message : batch.items) {
        types.push_back(get_string(message, "t", ""));
        last_batch.push_back(message);
      }
    }
    return types;
  }

  std::size_t page_seen = 0;
  std::size_t minimap_seen = 0;
};

using Types = std::vector<std::string>;

bool has(const Types& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

TEST_F(Tracker, FirstPassWithoutGameOrLogSendsHostAndSessionOnce) {
  state.page.page_ready = false;
  EXPECT_EQ(pass_at(start), Types{});  // built, remembered, but the page is not ready
  EXPECT_FALSE(state.tracker.logExists);
  EXPECT_FALSE(state.tracker.gameRunning);
  EXPECT_EQ(refreshes(), 1u);                       // after the process check
  EXPECT_EQ(sleeps, std::vector<std::uint32_t>{});  // nothing to catch up with

  state.page.page_ready = true;
  EXPECT_EQ(pass_at(start + 0.1), Types{});  // nothing changed since
  EXPECT_EQ(refreshes(), 2u);                // still within 0.15 s of the check
  EXPECT_EQ(pass_at(start + 0.25), Types{});
  EXPECT_EQ(refreshes(), 2u);

  // The next check, two seconds on, finds the game: the host object changes.
  processes = {"TheIsleClient-Win64-Shipping.exe"};
  EXPECT_EQ(pass_at(start + 1.9), Types{});
  EXPECT_FALSE(state.tracker.gameRunning);
  EXPECT_TRUE(has(pass_at(start + 2.0), "host"));
  EXPECT_TRUE(state.tracker.gameRunning);
  EXPECT_TRUE(get_bool(told("host"), "gameRunning", false));
  EXPECT_EQ(refreshes(), 3u);
}

TEST_F(Tracker, FirstPassWithoutGameOrLogReachesAReadyPage) {
  const Types types = pass_at(start);
  EXPECT_TRUE(has(types, "host"));
  EXPECT_TRUE(has(types, "session"));
  EXPECT_EQ(get_string(told("session"), "state", ""), "Unknown");
  EXPECT_EQ(pass_at(start + 0.1), Types{});
}

TEST_F(Tracker, ReplaysALongLogWithSnapshotsThenSendsOnlyChanges) {
  // More than one 4 MiB chunk of history: the first pass polls until it has caught up,
  // pausing 15 ms between polls, and the page gets one snapshot of the rebuilt session.
  std::vector<std::string> lines{log_opened, welcomed, surviving, movement(0)};
  const std::string filler(200, 'x');
  for (int i = 0; i < 24000; ++i) lines.push_back(stamp + "LogTemp: " + filler);
  lines.push_back(movement(1000));
  write_log_file(lines);

  EXPECT_EQ(pass_at(start), Types{"snapshot"});
  EXPECT_EQ(sleeps, std::vector<std::uint32_t>{tracker_catch_up_pause_ms});
  EXPECT_TRUE(state.tracker.logExists);
  EXPECT_FALSE(state.tracker.catchingUp);
  EXPECT_EQ(session.positions, 2u);
  const JsonValue* snapshot_session = get_member(last_batch[0], "session");
  ASSERT_NE(snapshot_session, nullptr);
  EXPECT_EQ(get_string(*snapshot_session, "map", ""), "Gateway");
  EXPECT_EQ(get_number(*snapshot_session, "positions", 0), 2);

  // Caught up: nothing new, nothing sent.
  EXPECT_EQ(pass_at(start + 0.1), Types{});
  EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(Tracker, ExitingStopsTheReadingAndThePushes) {
  std::vector<std::string> lines{log_opened};
  const std::string filler(200, 'x');
  for (int i = 0; i < 24000; ++i) lines.push_back(stamp + "LogTemp: " + filler);
  write_log_file(lines);
  on_sleep = [this] { state.exiting = true; };

  EXPECT_EQ(pass_at(start), Types{});
  EXPECT_EQ(sleeps.size(), 1u);  // one poll, then the loop saw `exiting`
  EXPECT_TRUE(state.tracker.catchingUp);
  EXPECT_EQ(session.sessionNumber, 1u);
}

TEST_F(Tracker, SteadyStateSendsOnlyWhatChanged) {
  write_log_file({log_opened, welcomed, surviving});
  EXPECT_EQ(pass_at(start), Types{"snapshot"});  // the reader started on a new log
  EXPECT_EQ(pass_at(start + 0.5), Types{});

  // The game releases the mouse: the host object's overlay.menuOpen changes; the session
  // message carries no such field.
  append_log({menu_released});
  const std::size_t before = refreshes();
  const Types menu = pass_at(start + 0.6);
  EXPECT_TRUE(has(menu, "host"));
  EXPECT_FALSE(has(menu, "session"));
  EXPECT_EQ(refreshes(), before + 1);  // same pass, far from any process check
  EXPECT_EQ(pass_at(start + 0.7), Types{});
  EXPECT_EQ(refreshes(), before + 1);

  // The first movement changes the session (positions 0 -> 1, logging known to be on) and
  // moves the player; later ones only move the player.
  append_log({movement(0)});
  const Types first = pass_at(start + 0.8);
  EXPECT_TRUE(has(first, "session"));
  EXPECT_TRUE(has(first, "pos"));
  EXPECT_EQ(get_number(told("session"), "positions", 0), 1);
  append_log({movement(50), movement(400)});
  const Types later = pass_at(start + 0.9);
  EXPECT_TRUE(has(later, "pos"));
  EXPECT_FALSE(has(later, "session"));
  const JsonValue* pos = get_member(told("pos"), "pos");
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(get_number(*pos, "x", 0), 400);
  EXPECT_TRUE(get_bool(*pos, "live", false));  // 1.9 s after the line's time stamp
  EXPECT_EQ(pass_at(start + 1.0), Types{});

  // The main window became visible again: one full snapshot, taken once.
  state.page.snapshot_wanted = true;
  EXPECT_EQ(pass_at(start + 1.1), Types{"snapshot"});
  EXPECT_FALSE(state.page.snapshot_wanted);
  EXPECT_EQ(pass_at(start + 1.2), Types{});
}

// The host object is compared through the values it is written from, not its text: every one
// of them, changed alone between two passes, must still reach the page, and nothing is sent
// again while none changes.
TEST_F(Tracker, EveryValueOfTheHostObjectReachesThePageWhenItChanges) {
  int edits = 0;
  const auto engine_ini_edit = [this, &edits](const char* text) {
    return [this, &edits, text] {
      // Same size each time; the file's time moved on as an editor's save moves it.
      game.write_ini(text);
      const auto path = std::filesystem::path(game.ini_path);
      std::filesystem::last_write_time(
          path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++edits));
    };
  };
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"other build", [this] { state.tracker.otherBuildRunning = true; }},
      {"other build gone", [this] { state.tracker.otherBuildRunning = false; }},
      {"game running", [this] { state.tracker.gameRunning = true; }},
      {"older engine", [this] { session.engine = "4.27.2"; }},
      {"on a server", [this] { session.connected = true; }},
      {"menu open", [this] { session.menuOpen = true; }},
      {"ini status", [this] { ini.status = IniStatus::Conflict; }},
      {"ini waiting", [this] { ini.waitingForGameToClose = true; }},
      {"ini error", [this] { ini.error = "Engine.ini could not be read."; }},
      {"ini applied", [this] { settings.Ini.AppliedAtLocal = "2024-05-01 20:00"; }},
      {"MaxLogFilesOnDisk", engine_ini_edit("[LogFiles]\r\nMaxLogFilesOnDisk=2\r\n")},
      {"MaxLogFilesOnDisk again", engine_ini_edit("[LogFiles]\r\nMaxLogFilesOnDisk=3\r\n")},
      {"logging", [this] { settings.LoggingEnabled = false; }},
      {"logging mode", [this] { settings.LoggingModeOnlyWhileAppRuns = true; }},
      {"keep logs", [this] { settings.KeepLogFiles = 7; }},
      {"topmost", [this] { settings.AlwaysOnTop = true; }},
      {"close to tray", [this] { settings.CloseToTray = true; }},
      {"overlay", [this] { settings.OverlayEnabled = true; }},
      {"overlay corner", [this] { settings.OverlayCorner = 2; }},
      {"overlay size", [this] { settings.OverlaySize = 300; }},
      {"overlay opacity", [this] { settings.OverlayOpacity = 70; }},
      {"overlay key", [this] { settings.OverlayKey = 77; }},
      {"overlay shown", [this] { state.minimap.minimap_shown = true; }},
      {"overlay problem", [this] { state.minimap.minimap_problem = MinimapProblem::no_web_view; }},
      {"hide in menus", [this] { settings.OverlayHideInMenus = false; }},
      {"game view open", [this] { state.game_view.game_view_open = true; }},
      {"game view key", [this] { settings.GameViewKey = 121; }},
      {"game view opacity", [this] { settings.GameViewOpacity = 90; }},
      {"game view scale", [this] { settings.GameViewScale = 150; }},
      {"game view problem",
       [this] { state.game_view.game_view_problem = GameViewProblem::key_taken; }},
      {"webrtc", [this] { state.page.web_rtc = WebRtc::absent; }},
      {"keys seen", [this] { state.game_view.keys_seen = false; }},
  };

  // All within two seconds, before the next process check, which would read Engine.ini again
  // anyway.
  EXPECT_TRUE(has(pass_at(start), "host"));
  double at = start;
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    const std::vector<std::string> told = pass_at(at += 0.03);
    EXPECT_NE(std::find(told.begin(), told.end(), "host"), told.end());
    ASSERT_FALSE(page.scripts().empty());
    EXPECT_NE(page.scripts().back().find(host_object(context)), std::string::npos);
    EXPECT_EQ(pass_at(at += 0.03), Types{});
  }
  EXPECT_LT(at, start + tracker_process_check_ms / 1000.0);
}

TEST_F(Tracker, HiddenWindowGetsAtMostOnePosPerFifthOfASecond) {
  state.minimap.minimap_ready = true;
  state.minimap.minimap_shown = true;
  write_log_file({log_opened, welcomed, surviving, movement(0)});
  EXPECT_EQ(pass_at(start), Types{"snapshot"});
  EXPECT_TRUE(has(minimap_types(), "pos"));
  state.page.window_visible = false;

  // Without background updates a hidden page gets no positions at all.
  append_log({movement(1000)});
  EXPECT_FALSE(has(pass_at(start + 0.5), "pos"));
  EXPECT_TRUE(has(minimap_types(), "pos"));

  // With them, one per 0.2 s (steps of 1/8 s are exact in binary); the mini-map gets every one.
  state.page.background_updates = true;
  const std::vector<bool> expected{true, false, true, false, true};
  for (std::size_t step = 0; step < expected.size(); ++step) {
    append_log({movement(2000 + 1000 * static_cast<int>(step))});
    EXPECT_EQ(has(pass_at(start + 1.0 + 0.125 * static_cast<double>(step)), "pos"), expected[step])
        << "step " << step;
    EXPECT_TRUE(has(minimap_types(), "pos")) << "step " << step;
  }

  // A visible window gets every movement again.
  state.page.window_visible = true;
  append_log({movement(9000)});
  EXPECT_TRUE(has(pass_at(start + 1.6), "pos"));
}

// The system clock set back by an hour (by the user or a time sync) changes nothing about when
// the loop checks for the game, refreshes the mini-map or sends a hidden page its positions:
// those intervals run on the tick count.
TEST_F(Tracker, IntervalsKeepTheirScheduleWhenTheClockIsSetBack) {
  write_log_file({log_opened, welcomed, surviving, movement(0)});
  state.page.window_visible = false;
  state.page.background_updates = true;
  EXPECT_EQ(pass_at(start), Types{"snapshot"});  // with the first process check
  append_log({movement(100)});
  EXPECT_TRUE(has(pass_at(start + 0.25), "pos"));
  const std::size_t refreshes_before = refreshes();

  wall_shift = -3600;
  append_log({movement(200)});
  EXPECT_FALSE(has(pass_at(start + 0.375), "pos"));  // 1/8 s after the last "pos"
  append_log({movement(300)});
  EXPECT_TRUE(has(pass_at(start + 0.5), "pos"));  // 1/4 s after it
  EXPECT_EQ(refreshes(), refreshes_before) << "no check ran, nothing changed";

  processes = {"TheIsleClient-Win64-Shipping.exe"};
  pass_at(start + 1.875);
  EXPECT_FALSE(state.tracker.gameRunning);
  pass_at(start + 2.0);  // two seconds after the last check
  EXPECT_TRUE(state.tracker.gameRunning);
  EXPECT_EQ(refreshes(), refreshes_before + 1);
}

TEST_F(Tracker, MiniMapGetsASnapshotWhenShownThenPositions) {
  write_log_file({log_opened, welcomed, surviving});
  EXPECT_EQ(pass_at(start), Types{"snapshot"});
  EXPECT_EQ(minimap_types(), Types{});  // not shown: nothing is sent, nothing queued

  state.minimap.minimap_ready = true;
  state.minimap.minimap_shown = true;
  state.minimap.minimap_just_shown = true;
  EXPECT_TRUE(has(pass_at(start + 0.5), "host"));  // its "overlay"."shown" changed
  EXPECT_EQ(minimap_types(), Types{"snapshot"});
  EXPECT_FALSE(state.minimap.minimap_just_shown);

  append_log({movement(0)});
  pass_at(start + 0.6);
  EXPECT_TRUE(has(minimap_types(), "pos"));
  pass_at(start + 0.7);
  EXPECT_EQ(minimap_types(), Types{});
}

TEST_F(Tracker, LogsAGameSessionWithoutPositionsOncePerSession) {
  const std::string line =
      "This game session has no position setting. " + log_opened +
      "; Engine.ini now NotApplied, lines last added never, setting on, only while the app runs";
  settings.LoggingModeOnlyWhileAppRuns = true;
  processes = {"TheIsleClient-Win64-Shipping.exe"};
  write_log_file({log_opened, surviving});

  pass_at(start);  // the first process check comes after this pass's look
  EXPECT_EQ(log_count(line), 0u);
  pass_at(start + 0.1);
  EXPECT_EQ(log_count(line), 1u);
  pass_at(start + 0.2);
  EXPECT_EQ(log_count(line), 1u);

  // The game starts a new log: the next session may be reported again.
  const std::string reopened = "Log file open, 05/01/24 19:00:00";
  write_log_file({reopened, surviving});
  EXPECT_EQ(pass_at(start + 0.3), Types{"snapshot"});
  EXPECT_EQ(session.sessionNumber, 2u);
  EXPECT_EQ(log_count("This game session has no position setting. " + reopened +
                      "; Engine.ini now NotApplied, lines last added never, setting on, only "
                      "while the app runs"),
            1u);
}

TEST_F(Tracker, NoPositionLineNeedsARunningGameAKnownStateAndNoMovement) {
  processes = {"TheIsleClient-Win64-Shipping.exe"};
  write_log_file({log_opened, stamp + "LogTemp: nothing known yet"});
  pass_at(start);
  pass_at(start + 0.1);  // state 0: nothing known about the session yet
  append_log({surviving, movement(0)});
  pass_at(start + 0.2);  // movement seen: positions are logged
  processes.clear();
  pass_at(start + 2.2);  // the check finds the game gone
  write_log_file({"Log file open, 05/01/24 20:00:00", surviving});
  pass_at(start + 2.3);
  EXPECT_EQ(session.sessionNumber, 2u);
  EXPECT_EQ(log_count("This game session has no position setting."), 0u);
}

TEST_F(Tracker, LogsAnotherBuildOnceUntilItIsGone) {
  const std::string line = "Another version of The Isle is running; only Evrima is supported";
  processes = {"explorer.exe", "TheIsle-Win64-Shipping.exe"};
  pass_at(start);
  EXPECT_TRUE(state.tracker.otherBuildRunning);
  EXPECT_EQ(log_count(line), 1u);
  pass_at(start + 2.0);
  EXPECT_EQ(log_count(line), 1u);

  processes = {"explorer.exe"};
  pass_at(start + 4.0);
  EXPECT_FALSE(state.tracker.otherBuildRunning);
  processes = {"TheIsle-Win64-Shipping.exe"};
  pass_at(start + 6.0);
  EXPECT_EQ(log_count(line), 2u);

  // With Evrima running too, only Evrima counts.
  processes = {"TheIsle-Win64-Shipping.exe", "TheIsleClient-Win64-Shipping.exe"};
  pass_at(start + 8.0);
  EXPECT_TRUE(state.tracker.gameRunning);
  EXPECT_FALSE(state.tracker.otherBuildRunning);
  processes = {"TheIsle-Win64-Shipping.exe"};
  pass_at(start + 10.0);
  EXPECT_EQ(log_count(line), 3u);
}

TEST_F(Tracker, ProcessChecksKeepEngineIniInLineOnlyWhileTheGameIsClosed) {
  processes = {"TheIsleClient-Win64-Shipping.exe"};
  pass_at(start);
  EXPECT_FALSE(game.ini_exists());
  EXPECT_TRUE(ini.waitingForGameToClose);

  processes.clear();
  pass_at(start + 1.9);  // no check yet
  EXPECT_FALSE(game.ini_exists());
  EXPECT_TRUE(has(pass_at(start + 2.0), "host"));
  EXPECT_TRUE(game.ini_exists());
  EXPECT_EQ(log_count("Engine.ini now Applied"), 1u);
  EXPECT_NE(GameConfigFolder::read(file.settings_path).find("LogNetPlayerMovement"),
            std::string::npos);  // the record was saved
}

// The game's folder did not exist at start (its first run under Proton): each game check looks
// for it, and once it is found the log there is followed, and the looking stops.
TEST_F(Tracker, FollowsTheLogOfAGameFolderFoundLater) {
  const std::string real_log = context.game_log_path;
  write_log_file({log_opened, welcomed, surviving, movement(0)});
  context.game_log_path = real_log + ".elsewhere";
  int looks = 0;
  bool there = false;
  context.follow_late_game_folder = [&] {
    ++looks;
    if (there) context.game_log_path = real_log;
    return there;
  };
  loop = std::make_unique<TrackerLoop>(
      context, TrackerClock{[this] { return now; }, [this] { return tick; }, [](std::uint32_t) {}});

  pass_at(start);
  EXPECT_FALSE(state.tracker.logExists);
  EXPECT_EQ(looks, 1);
  pass_at(start + 1.0);  // no game check yet
  EXPECT_EQ(looks, 1);

  there = true;
  pass_at(start + 2.0);
  pass_at(start + 2.1);
  EXPECT_TRUE(state.tracker.logExists);
  EXPECT_EQ(session.positions, 1u);
  pass_at(start + 4.0);
  EXPECT_EQ(looks, 2);
  EXPECT_FALSE(context.follow_late_game_folder);
}

TEST_F(Tracker, RunsBeforeTheMainWindowAndWebViewExist) {
  state.windows.main_window = nullptr;
  state.windows.main_web_view = nullptr;
  now = start;
  loop->pass();
  EXPECT_EQ(page.pending_count(), 0u);
  EXPECT_EQ(window.posts().size(), 0u);
  std::lock_guard lock(state.state_lock);
  EXPECT_FALSE(state.tracker.logExists);
}

// Stands in for the watch on the log's folder.
struct FakeLogWatch final : LogWatch {
  explicit FakeLogWatch(std::function<bool(std::uint32_t)>& on_wait) : on_wait(on_wait) {}
  bool wait(std::uint32_t timeout_ms) override { return on_wait(timeout_ms); }
  std::function<bool(std::uint32_t)>& on_wait;
};

TEST_F(Tracker, AWriteToTheLogStartsThePassAtOnceButNotTooSoon) {
  write_log_file({log_opened, welcomed, surviving, movement(100)});
  const std::string first_log = context.game_log_path;
  std::vector<Types> received;
  std::vector<std::uint32_t> timeouts;
  std::vector<double> sent_x;
  std::function<bool(std::uint32_t)> on_wait = [&](std::uint32_t timeout_ms) {
    received.push_back(page_types());
    if (has(received.back(), "pos")) {
      sent_x.push_back(get_number(*get_member(told("pos"), "pos"), "x", 0));
    }
    timeouts.push_back(timeout_ms);
    tick += 4;  // the game writes 4 ms after a pass
    switch (timeouts.size()) {
      case 1: append_log({movement(200)}); return true;
      case 2:
        context.game_log_path = first_log + ".found-late";  // as a late game folder does
        return false;                                       // nothing written for a whole pause
      default: state.exiting = true; return false;
    }
  };
  std::vector<std::string> watched;
  loop->run([&](const std::string& log_path) {
    watched.push_back(log_path);
    return std::make_unique<FakeLogWatch>(on_wait);
  });

  ASSERT_EQ(received.size(), 3u);
  EXPECT_TRUE(has(received[1], "pos"));  // the write's position, in the pass it woke
  EXPECT_EQ(sent_x, std::vector<double>{200});
  EXPECT_EQ(received[2], Types{});
  EXPECT_EQ(timeouts, std::vector<std::uint32_t>(3, tracker_pass_pause_ms));
  // Woken 4 ms after a pass started, the next one waits for the rest of the least interval;
  // a pause that ran out needs no more.
  EXPECT_EQ(sleeps, std::vector<std::uint32_t>{tracker_least_pass_interval_ms - 4});
  EXPECT_EQ(watched, (std::vector<std::string>{first_log, first_log + ".found-late"}));
}

TEST_F(Tracker, TheThreadRunsPassesUntilExiting) {
  std::thread thread([this] { tracker_loop(context); });
  EXPECT_TRUE(window.wait_for_posts(1, std::chrono::seconds(10)));  // the first pass ran
  state.exiting = true;
  thread.join();
  std::lock_guard lock(state.state_lock);
  EXPECT_FALSE(state.tracker.logExists);
}

}  // namespace
}  // namespace fernwalk
