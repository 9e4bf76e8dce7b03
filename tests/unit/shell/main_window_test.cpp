#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/game_view_action.h"
#include "foundation/json.h"
#include "shell/exit.h"
#include "shell/web_policy.h"
#include "support/app_fixture.h"
#include "support/fake_browser_host.h"
#include "support/fake_desktop.h"

namespace fernwalk {
namespace {

using Calls = std::vector<std::string>;
using Posts = std::vector<testing::FakeDesktopWindow::Post>;

// A window that also becomes what it is asked to be, as a real one does.
class TrackingWindow : public testing::FakeDesktopWindow {
 public:
  void show(bool activate) override {
    FakeDesktopWindow::show(activate);
    visible = true;
  }
  void hide() override {
    FakeDesktopWindow::hide();
    visible = false;
  }
  void restore() override {
    FakeDesktopWindow::restore();
    visible = true;
    minimized = false;
  }
  void minimize() override {
    FakeDesktopWindow::minimize();
    minimized = true;
  }
};

// The main window of a program with a web view, over recorders, with the real exit behind it.
class MainWindowTest : public testing::AppFixture {
 protected:
  MainWindowTest() {
    ensure_directory(file.data_folder);
    state.windows.main_window = &shown;
    state.windows.main_web_view = &browser;
    exit_parts.start_watchdog = [this](std::uint32_t ms) {
      events.push_back("watchdog " + std::to_string(ms));
    };
  }

  bool exited() const { return state.exiting.load(); }
  bool saved() const { return is_file(file.settings_path); }

  TrackingWindow shown;
  testing::FakeBrowserHost browser;
  std::vector<std::string> events;  // the desktop's and the exit's, in order
  testing::FakeDesktop desktop{[this](std::string event) { events.push_back(std::move(event)); }};
  ExitParts exit_parts{context, {}, desktop, [this] { events.push_back("close game view"); }};
  WebPolicy page{state, browser, shown, desktop, [] { return true; }};
  MainWindow main{exit_parts, shown, &browser, &page};
};

TEST_F(MainWindowTest, EveryWayOutRunsTheExitItsCallerAsksFor) {
  constexpr std::string_view user_lines = "[Audio]\r\nVolume=3\r\n";
  game.write_ini(user_lines);
  settings.LoggingModeOnlyWhileAppRuns = true;
  ini.sync_logging_lines(false, tick_ms());
  // While the game runs the lines stay, and only an exit the user asked for says why.
  processes = {"TheIsleClient-Win64-Shipping.exe"};
  const std::string notice = "notice " + std::string(engine_ini_exit_notice);

  struct Case {
    const char* name;
    std::function<void(MainWindow&)> act;
    Calls expected;
  };
  const Case cases[] = {
      {"WM_EXIT_APP",
       [](MainWindow& w) { w.handle_app_message(WM_EXIT_APP, 0); },
       {"close game view", "watchdog 6000", "tray", notice, "end"}},
      {"tray Exit",
       [](MainWindow& w) { w.handle_tray_command(tray_command_exit); },
       {"close game view", "watchdog 6000", "tray", notice, "end"}},
      {"close",
       [](MainWindow& w) { w.handle_app_message(WM_CLOSE_REQUEST, 0); },
       {"close game view", "watchdog 6000", "tray", notice, "end"}},
      {"end of session",
       [](MainWindow& w) { w.session_ending(); },
       {"close game view", "watchdog 6000", "tray", "end"}},
      {"WM_STEP_ASIDE",
       [](MainWindow& w) { w.handle_app_message(WM_STEP_ASIDE, 0); },
       {"close game view", "watchdog 3000", "tray", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.exiting = false;
    events.clear();
    c.act(main);
    EXPECT_TRUE(exited());
    EXPECT_EQ(events, c.expected);

    // Any later way out finds the exit under way and returns at once.
    events.clear();
    main.handle_tray_command(tray_command_exit);
    main.handle_app_message(WM_EXIT_APP, 0);
    main.handle_app_message(WM_STEP_ASIDE, 0);
    main.session_ending();
    EXPECT_EQ(events, Calls{});
  }
}

// At log-off the browser may end before the session's end reaches the window: from the system's
// question on, no recovery copy is started (it would die with the session, and its quiet
// hand-over would skip the Engine.ini exit step), and the end of the session runs the exit.
TEST_F(MainWindowTest, ABrowserThatEndsWithTheSessionIsNotRecovered) {
  const auto step_asides = [this] {
    int count = 0;
    for (const auto& post : shown.posts()) count += post.first == WM_STEP_ASIDE;
    return count;
  };
  main.session_may_end();
  page.process_failed(process_failed_browser_exited);
  EXPECT_EQ(step_asides(), 0);
  EXPECT_NE(log_lines().find("Not restarting: the session is ending"), std::string::npos);

  // Another program refused the log-off: the session goes on, and so does recovery.
  main.session_goes_on();
  page.process_failed(process_failed_browser_exited);
  EXPECT_EQ(step_asides(), 1);

  state.exiting = false;
  main.session_may_end();
  events.clear();
  main.session_ending();
  EXPECT_EQ(events, (Calls{"close game view", "watchdog 6000", "tray", "end"}));
}

TEST_F(MainWindowTest, IgnoresWhatHasNoWindowYet) {
  for (const std::uint32_t ignored :
       {WM_TRAY, WM_OVERLAY_REFRESH, WM_MINIMAP_TOGGLE, WM_GAME_VIEW, app_message_base + 99}) {
    EXPECT_EQ(main.handle_app_message(ignored, 1), 0) << ignored;
  }
  main.handle_timer(2);
  main.handle_tray_command(0);
  EXPECT_FALSE(exited());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(shown.calls.empty());
  EXPECT_TRUE(shown.posts().empty());
  EXPECT_TRUE(browser.calls.empty());
}

TEST_F(MainWindowTest, ClosingToTheTrayHidesAndGivesTheHintOnceEver) {
  settings.CloseToTray = true;
  settings.WindowLeft = 7;
  state.page.window_visible = true;

  main.handle_app_message(WM_CLOSE_REQUEST, 0);
  EXPECT_FALSE(exited());
  EXPECT_EQ(shown.calls, (Calls{"hide"}));
  EXPECT_EQ(browser.calls, (Calls{"visible 0"}));
  EXPECT_FALSE(state.page.window_visible.load());
  EXPECT_EQ(events, (Calls{"hint Fernwalk is still running|It keeps following your position. "
                           "Right-click this icon to exit."}));
  EXPECT_TRUE(settings.TrayHintShown);
  const JsonValue written = saved_settings();
  EXPECT_TRUE(get_bool(written, "TrayHintShown", false));
  // A hidden window keeps the last normal placement.
  EXPECT_EQ(get_number(written, "WindowLeft", 0), 7);

  // Shown and closed again: saved again, but the hint is not repeated.
  main.show_main_window();
  std::remove(file.settings_path.c_str());
  events.clear();
  main.handle_app_message(WM_CLOSE_REQUEST, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(saved());
  EXPECT_FALSE(shown.visible);
  EXPECT_FALSE(exited());
}

TEST_F(MainWindowTest, WithoutATrayHostClosingMinimisesAndSaysWhyOnce) {
  settings.CloseToTray = true;
  state.page.window_visible = true;
  desktop.tray = {false, "nothing shows icons here"};

  main.handle_app_message(WM_CLOSE_REQUEST, 0);
  EXPECT_FALSE(exited());
  EXPECT_EQ(shown.calls, (Calls{"minimize"}));
  EXPECT_FALSE(state.page.window_visible.load());
  // No hint about an icon nobody can see, and it stays due for a tray that comes later.
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(settings.TrayHintShown);

  main.show_main_window();
  main.handle_app_message(WM_CLOSE_REQUEST, 0);
  EXPECT_TRUE(shown.minimized);
  const std::string log = log_lines();
  const std::string why =
      "Closing minimises the window instead of hiding it to the tray: nothing shows icons here";
  EXPECT_NE(log.find(why), std::string::npos) << log;
  EXPECT_EQ(log.find(why), log.rfind(why)) << "said more than once:\n" << log;

  // A tray host that appears later takes the window, and the hint is given then.
  desktop.tray = {true, ""};
  main.show_main_window();
  shown.calls.clear();
  main.handle_app_message(WM_CLOSE_REQUEST, 0);
  EXPECT_EQ(shown.calls, (Calls{"hide"}));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(settings.TrayHintShown);
}

TEST_F(MainWindowTest, ClosingWhileTheInGameViewIsOpenOnlyClosesTheView) {
  state.game_view.game_view_open = true;
  for (const bool to_tray : {false, true}) {
    settings.CloseToTray = to_tray;
    events.clear();
    main.handle_app_message(WM_CLOSE_REQUEST, 0);
    EXPECT_EQ(events, (Calls{"close game view"}));
  }
  EXPECT_FALSE(exited());
  EXPECT_TRUE(shown.calls.empty());
  EXPECT_FALSE(saved());
}

TEST_F(MainWindowTest, TrayMenuAndClicks) {
  const std::vector<TrayMenuItem> menu = tray_menu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].command, 100u);
  EXPECT_EQ(menu[0].label, "Show Fernwalk");
  EXPECT_EQ(menu[1].command, 0u);  // the separator
  EXPECT_EQ(menu[2].command, 101u);
  EXPECT_EQ(menu[2].label, "Exit");

  shown.visible = false;
  // The right button and the keyboard's menu key ask for the menu; nothing else happens yet.
  EXPECT_TRUE(main.tray_event(tray_event_right_button_up));
  EXPECT_TRUE(main.tray_event(tray_event_context_menu));
  // A mouse move over the icon does nothing.
  EXPECT_FALSE(main.tray_event(0x0200));
  EXPECT_TRUE(shown.calls.empty());

  // The left button and keyboard selection show the window, as "Show Fernwalk" does.
  for (const std::uint32_t show_event : {tray_event_left_button_up, tray_event_select}) {
    shown.visible = false;
    shown.calls.clear();
    EXPECT_FALSE(main.tray_event(show_event));
    EXPECT_EQ(shown.calls, (Calls{"show", "front"}));
  }
  shown.visible = false;
  shown.calls.clear();
  main.handle_tray_command(tray_command_show);
  EXPECT_EQ(shown.calls, (Calls{"show", "front"}));
  EXPECT_FALSE(exited());
}

TEST_F(MainWindowTest, ShowingBringsTheWindowBackAsItWasAndAsksForASnapshot) {
  struct Case {
    bool visible;
    bool minimized;
    Calls window_calls;
    bool snapshot;
  };
  const Case cases[] = {
      {false, false, {"show", "front"}, true},            // from the tray
      {true, true, {"restore", "front"}, true},           // from the task bar
      {false, true, {"show", "restore", "front"}, true},  // closed to the tray while minimised
      {true, false, {"front"}, false},                    // already in view: only raised
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "visible " << c.visible << ", minimised " << c.minimized);
    shown.visible = c.visible;
    shown.minimized = c.minimized;
    shown.calls.clear();
    browser.calls.clear();
    state.page.window_visible = c.visible && !c.minimized;
    state.page.snapshot_wanted = false;
    main.handle_app_message(WM_SHOW_MAIN, 0);
    EXPECT_EQ(shown.calls, c.window_calls);
    EXPECT_TRUE(state.page.window_visible.load());
    EXPECT_EQ(browser.calls, (Calls{"visible 1"}));
    EXPECT_EQ(state.page.snapshot_wanted.load(), c.snapshot);
  }

  // The in-game view makes way for the window.
  state.game_view.game_view_open = true;
  main.show_main_window();
  EXPECT_EQ(events, (Calls{"close game view"}));
}

TEST_F(MainWindowTest, VisibilityFollowsTheWindow) {
  struct Step {
    bool visible;
    bool minimized;
    bool window_visible;
    bool snapshot;
  };
  const Step steps[] = {
      {true, false, true, true},     // first shown
      {true, false, true, false},    // a resize while shown
      {true, true, false, false},    // minimised
      {true, false, true, true},     // restored
      {false, false, false, false},  // hidden
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "visible " << s.visible << ", minimised " << s.minimized);
    shown.visible = s.visible;
    shown.minimized = s.minimized;
    state.page.snapshot_wanted = false;
    browser.calls.clear();
    main.resized();
    EXPECT_EQ(state.page.window_visible.load(), s.window_visible);
    EXPECT_EQ(state.page.snapshot_wanted.load(), s.snapshot);
    EXPECT_EQ(browser.calls, (Calls{s.window_visible ? "visible 1" : "visible 0"}));
  }
}

TEST_F(MainWindowTest, OpensOnTopWhenChosenThenLoadsThePage) {
  settings.AlwaysOnTop = true;
  shown.visible = false;
  main.open(true);
  EXPECT_EQ(shown.topmost_calls, (std::vector<bool>{true}));
  EXPECT_EQ(shown.calls, (Calls{"show", "kill 1", "timer 7 20000"}));
  EXPECT_EQ(browser.calls, (Calls{"visible 1", "navigate " + start_address()}));
  EXPECT_TRUE(state.page.window_visible.load());
  EXPECT_TRUE(state.page.snapshot_wanted.load());
}

TEST_F(MainWindowTest, OpensAWindowThePlatformShowedItselfAsItIs) {
  shown.visible = true;
  shown.minimized = true;
  main.open(false);
  EXPECT_TRUE(shown.topmost_calls.empty());
  EXPECT_EQ(shown.calls, (Calls{"kill 1", "timer 7 20000"}));
  EXPECT_FALSE(state.page.window_visible.load());
}

TEST_F(MainWindowTest, TimersReachThePage) {
  // The watchdog: a page that said hello is left alone, one that did not is loaded again.
  state.page.page_ready = true;
  main.handle_timer(timer_page_watchdog);
  EXPECT_EQ(shown.calls, (Calls{"kill 7"}));
  EXPECT_TRUE(browser.calls.empty());
  state.page.page_ready = false;
  main.handle_timer(timer_page_watchdog);
  EXPECT_EQ(browser.calls, (Calls{"navigate " + start_address()}));

  // The retry timer loads the page again.
  browser.calls.clear();
  state.page.offline_shown = true;
  main.handle_timer(timer_retry);
  EXPECT_EQ(browser.calls, (Calls{"navigate " + start_address()}));
  EXPECT_FALSE(state.page.offline_shown.load());
}

TEST_F(MainWindowTest, ActivationFocusesThePageAndDpiChangesMoveTheWindow) {
  main.activation_changed(true);
  EXPECT_EQ(browser.calls, (Calls{"focus"}));
  main.activation_changed(false);
  EXPECT_TRUE(main.dpi_changed());
  EXPECT_TRUE(main.keeps_minimum_size());
  EXPECT_TRUE(shown.posts().empty());

  // While the in-game view is open, it decides.
  state.game_view.game_view_open = true;
  main.activation_changed(false);
  EXPECT_FALSE(main.dpi_changed());
  EXPECT_FALSE(main.keeps_minimum_size());
  EXPECT_EQ(shown.posts(), (Posts{{WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus)},
                                  {WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings)}}));
}

TEST_F(MainWindowTest, MakesWayOnlyForANewerCopy) {
  EXPECT_EQ(main.handle_app_message(WM_NEWER_COPY, static_cast<std::uintptr_t>(version_code)), 0);
  EXPECT_EQ(main.handle_app_message(WM_NEWER_COPY, 300), 0);
  EXPECT_TRUE(shown.posts().empty());
  EXPECT_EQ(log_lines(), "");

  EXPECT_EQ(main.handle_app_message(WM_NEWER_COPY, static_cast<std::uintptr_t>(version_code) + 1),
            1);
  EXPECT_EQ(shown.posts(), (Posts{{WM_STEP_ASIDE, 0}}));
  EXPECT_NE(log_lines().find(" A newer copy was started; stepping aside\r\n"), std::string::npos);
  EXPECT_FALSE(exited());
}

TEST_F(MainWindowTest, WorksWithoutAWebView) {
  MainWindow bare{exit_parts, shown, nullptr, nullptr};
  shown.visible = false;
  bare.open(true);
  bare.activation_changed(true);
  bare.handle_timer(timer_page_watchdog);
  bare.handle_app_message(WM_SHOW_MAIN, 0);
  EXPECT_EQ(shown.calls, (Calls{"show", "front"}));
  EXPECT_TRUE(state.page.window_visible.load());
  EXPECT_TRUE(browser.calls.empty());
}

// What the main window hands on to the mini-map and the in-game view.
class RecordingInGame : public InGameActions {
 public:
  void overlay_refresh() override { calls.push_back("refresh"); }
  void minimap_toggle() override { calls.push_back("toggle"); }
  void game_view_action(std::uintptr_t code) override {
    calls.push_back("view " + std::to_string(code));
  }
  void hot_key(std::int32_t id) override { calls.push_back("hot key " + std::to_string(id)); }
  void close_game_view(bool user_action) override {
    calls.push_back(user_action ? "close by user" : "close");
  }
  bool take_restore_maximized() override { return std::exchange(maximized, false); }

  Calls calls;
  bool maximized = false;
};

TEST_F(MainWindowTest, HandsTheOverlayMessagesAndHotKeysOn) {
  RecordingInGame in_game;
  main.set_in_game(&in_game);
  main.handle_app_message(WM_OVERLAY_REFRESH, 0);
  main.handle_app_message(WM_MINIMAP_TOGGLE, 0);
  main.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings));
  main.hot_key(40);
  state.game_view.game_view_open = true;
  main.handle_app_message(WM_CLOSE_REQUEST, 0);
  EXPECT_EQ(in_game.calls, (Calls{"refresh", "toggle", "view 3", "hot key 40", "close by user"}));
  EXPECT_TRUE(events.empty());  // the window stays
  EXPECT_FALSE(exited());

  // Shown from the tray: the view makes way, and a window hidden while maximised comes back so.
  in_game.calls.clear();
  in_game.maximized = true;
  shown.visible = false;
  shown.calls.clear();
  main.show_main_window();
  EXPECT_EQ(in_game.calls, (Calls{"close"}));
  EXPECT_EQ(shown.calls, (Calls{"show", "maximize", "front"}));

  // Another window in front: the hot keys are looked at again, until the exit begins.
  main.foreground_changed();
  EXPECT_EQ(shown.posts(), (Posts{{WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys)}}));
  state.exiting = true;
  main.foreground_changed();
  EXPECT_EQ(shown.posts().size(), 1u);
}

}  // namespace
}  // namespace fernwalk
