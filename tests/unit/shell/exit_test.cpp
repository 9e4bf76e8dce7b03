#include "shell/exit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/clock.h"
#include "foundation/files.h"
#include "support/app_fixture.h"
#include "support/fake_desktop.h"

namespace fernwalk {
namespace {

constexpr std::string_view user_lines = "[Audio]\r\nVolume=3\r\n";

// A program in the "only while the app runs" mode whose lines are in Engine.ini, and exit parts
// that record what they are asked to do.
class Exit : public testing::AppFixture {
 protected:
  Exit() {
    ensure_directory(file.data_folder);
    game.write_ini(user_lines);
    settings.LoggingModeOnlyWhileAppRuns = true;
    ini.sync_logging_lines(false, tick_ms());
    parts.start_watchdog = [this](std::uint32_t ms) {
      events.push_back("watchdog " + std::to_string(ms));
    };
  }

  // What the desktop is asked, in order with everything else.
  void desktop_event(std::string event) {
    if (event.starts_with("notice ")) {
      // Shown without the lock, so the tracker or a worker could still take it.
      std::thread other([this] {
        lock_free = state.state_lock.try_lock();
        if (lock_free) state.state_lock.unlock();
      });
      other.join();
    }
    if (event == "end" && log_lines().find(" Exit\r\n") != std::string::npos)
      event = "end after Exit";
    events.push_back(std::move(event));
  }

  void set_game_running(bool running) {
    processes = running ? std::vector<std::string>{"bash", "TheIsleClient-Win64-Shipping.exe"}
                        : std::vector<std::string>{"bash"};
  }
  bool lines_in_ini() const {
    return game.read_ini().find("LogNetPlayerMovement=VeryVerbose") != std::string::npos;
  }

  bool lock_free = false;
  std::vector<std::string> events;
  testing::FakeDesktop desktop{[this](std::string event) { desktop_event(std::move(event)); }};
  ExitParts parts{context, {}, desktop, [this] { events.push_back("close game view"); }};
};

TEST_F(Exit, StopsTheWorkersThenTakesTheLinesOutAndSaves) {
  ASSERT_TRUE(lines_in_ini());
  // A worker loop that ends once it sees `exiting`, as the tracker does.
  bool saw_exiting = false;
  std::thread tracker([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!state.exiting.load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    saw_exiting = state.exiting.load();
  });
  parts.workers = {&tracker, nullptr};

  EXPECT_TRUE(exit_app(parts, ExitKind::by_user));
  EXPECT_FALSE(tracker.joinable());
  EXPECT_TRUE(saw_exiting);
  EXPECT_TRUE(state.exiting.load());
  EXPECT_EQ(events, (std::vector<std::string>{"close game view", "watchdog 6000", "tray",
                                              "end after Exit"}));
  EXPECT_EQ(game.read_ini(), user_lines);
  const std::string saved = testing::GameConfigFolder::read(file.settings_path);
  EXPECT_NE(saved.find(R"("Added":[])"), std::string::npos) << saved;

  // Only the first call exits.
  events.clear();
  EXPECT_FALSE(exit_app(parts, ExitKind::by_user));
  EXPECT_FALSE(exit_app(parts, ExitKind::step_aside));
  EXPECT_TRUE(events.empty());
}

// The in-game view is the main window laid over the game, and the window system moves it back
// only after the view has closed: the exit keeps the rectangle the window had as the player
// left it, never the game's.
TEST_F(Exit, KeepsTheMainWindowsOwnRectangleWhenTheInGameViewIsOpen) {
  const WindowRect own{120, 80, 1000, 700};
  const WindowRect game{0, 0, 2560, 1440};
  for (const bool view_open : {false, true}) {
    SCOPED_TRACE(view_open);
    state.exiting = false;
    state.game_view.game_view_open = view_open;
    window.rect = view_open ? game : own;
    settings.WindowLeft = view_open ? own.left : 1;
    settings.WindowTop = view_open ? own.top : 2;
    settings.WindowWidth = view_open ? own.width : 640;
    settings.WindowHeight = view_open ? own.height : 420;
    parts.main_window = &window;
    // Closing the view only asks the window system to move the window back.
    parts.close_game_view = [this] { state.game_view.game_view_open = false; };

    ASSERT_TRUE(exit_app(parts, ExitKind::unattended));
    const Settings saved = load_settings(file);
    EXPECT_EQ(
        (WindowRect{saved.WindowLeft, saved.WindowTop, saved.WindowWidth, saved.WindowHeight}),
        own);
  }
}

struct ExitCase {
  ExitKind kind;
  bool game_running;
  bool lines_stay;
  bool notice;
  std::uint32_t watchdog_ms;
};

TEST_F(Exit, LeavesTheLinesWhileTheGameRunsOrAnotherCopyTakesOver) {
  const ExitCase cases[] = {
      {ExitKind::by_user, true, true, true, 6000},       // the user exits during play: told why
      {ExitKind::unattended, true, true, false, 6000},   // the session ends during play
      {ExitKind::step_aside, false, true, false, 3000},  // a newer copy takes over: keeps the lines
      {ExitKind::by_user, false, false, false, 6000},    // the usual exit
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "kind " << static_cast<int>(c.kind) << ", game running " << c.game_running);
    state.exiting = false;
    events.clear();
    set_game_running(c.game_running);
    std::remove(file.settings_path.c_str());

    EXPECT_TRUE(exit_app(parts, c.kind));
    EXPECT_EQ(lines_in_ini(), c.lines_stay);
    EXPECT_TRUE(is_file(file.settings_path));  // saved in every case
    std::vector<std::string> expected = {"close game view",
                                         "watchdog " + std::to_string(c.watchdog_ms), "tray"};
    if (c.notice) expected.push_back("notice " + std::string(engine_ini_exit_notice));
    expected.push_back("end after Exit");
    EXPECT_EQ(events, expected);
    if (c.notice) {
      EXPECT_TRUE(lock_free);
    }
  }
}

}  // namespace
}  // namespace fernwalk
