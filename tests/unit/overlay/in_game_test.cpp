#include "foundation/window_messages.h"
#include "overlay/in_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app_state.h"
#include "foundation/files.h"
#include "foundation/game_view_action.h"
#include "foundation/processes.h"
#include "shell/exit.h"
#include "shell/main_window.h"
#include "support/app_fixture.h"
#include "support/fake_browser_host.h"
#include "support/fake_desktop.h"
#include "support/fake_overlay_desktop.h"

namespace fernwalk {
namespace {

using Calls = std::vector<std::string>;
using HotKeys = std::map<std::int32_t, std::pair<std::int32_t, std::uint32_t>>;

constexpr WindowId main_id = 1;
constexpr WindowId game_window = 77;
constexpr WindowId browser_window = 88;
constexpr WindowProcessId game_process = 4242;
constexpr WindowProcessId browser_process = 555;
constexpr std::int32_t f9 = 120;
constexpr std::uint32_t no_repeat = hot_key_no_repeat;

// The game in front on the primary monitor, the main window in view beside it, and the in-game
// view closed; the main window's behaviour on top, as the program has it.
class InGameTest : public testing::AppFixture {
 protected:
  InGameTest() {
    ensure_directory(file.data_folder);
    state.windows.minimap_web_view = nullptr;
    state.windows.main_window = &window;
    state.windows.main_web_view = &browser;
    state.tracker.gameRunning = true;
    desktop.own_process = current_process_id();
    desktop.processes = {{game_process, "TheIsleClient-Win64-Shipping.exe"},
                         {browser_process, "firefox"},
                         {desktop.own_process, "fernwalk"}};
    desktop.add_window(game_window, game_process, {0, 0, 2560, 1440}).client = {8, 30, 2544, 1402};
    desktop.add_window(browser_window, browser_process, {100, 100, 800, 600});
    desktop.monitors.push_back(MonitorInfo{{2560, 0, 1920, 1080}, {2560, 0, 1920, 1040}, 96});
    desktop.main_monitor = 1;
    desktop.foreground = game_window;
    main_window.set_in_game(&in_game);
  }

  // Moves the clock a full second first, so the debounce does not swallow the press. Tests about
  // repeats call hot_key directly and move the clock themselves.
  void press(std::int32_t id) {
    now += 1000;
    main_window.hot_key(id);
  }
  bool open() const { return state.game_view.game_view_open.load(); }
  // The window's and the desktop's calls since the last look.
  Calls journal() { return std::exchange(window.journal, {}); }
  // Reading empties the list. A test that cares only about later calls reads once and drops the
  // result.
  Calls desktop_calls() { return std::exchange(desktop.calls, {}); }

  std::uint64_t now = 100000;
  testing::FakeOverlayDesktop desktop;
  testing::FakeMainWindow window{main_id};
  testing::FakeBrowserHost browser;
  std::vector<std::string> events;
  testing::FakeDesktop system{[this](std::string event) { events.push_back(std::move(event)); }};
  // Members are built in the order they are declared: the view takes the fakes above it, the exit
  // parts call the view, and the main window takes the exit parts. Moving one up would hand out an
  // object that is not built yet.
  InGame in_game{context, desktop, window, window, &browser, nullptr, [this] { return now; }};
  // The last argument is how an exit closes an open view; the exit test below depends on it.
  ExitParts exit_parts{context, {}, system, [this] { in_game.close_game_view(true); }};
  MainWindow main_window{exit_parts, window, &browser, nullptr};
};

TEST_F(InGameTest, TheHotKeyOpensTheViewOverTheGameAndGivesTheGameBackItsFocus) {
  main_window.handle_app_message(
      WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));  // the game came to the front
  // A registered hot key answers only to its exact modifiers, so F9 is held four times: alone,
  // with Shift, with Control and with both. With the first alone, a press while Shift is down
  // would be missed.
  EXPECT_EQ(desktop.hot_keys, (HotKeys{{40, {f9, no_repeat}},
                                       {41, {f9, no_repeat | hot_key_shift}},
                                       {42, {f9, no_repeat | hot_key_control}},
                                       {43, {f9, no_repeat | hot_key_control | hot_key_shift}}}));

  press(hot_key_view);
  ASSERT_TRUE(open());
  // Restyled out of sight, then laid over the game's client area and brought to the front.
  EXPECT_EQ(journal(), (Calls{"hide", "decorated 0", "topmost 1", "opacity 255",
                              "move 8,30 2544x1402", "show"}));
  EXPECT_EQ(desktop_calls(), (Calls{"foreground 1"}));
  ASSERT_EQ(browser.calls.size(), 2u);
  // The zoom follows the client area's size, not the frame's. The expected text is built with the
  // same function and to_string, so both sides round alike.
  EXPECT_EQ(browser.calls[0], "zoom " + std::to_string(game_view_zoom(2544, 1402, 96, 100)));
  EXPECT_EQ(browser.calls[1], "focus");
  EXPECT_NE(log_lines().find("In-game view opened, 2544x1402 over the game\r\n"),
            std::string::npos);
  // In front with a page that has not said hello: the key and Esc are both held.
  EXPECT_EQ(desktop.hot_keys.size(), 5u);
  EXPECT_EQ(desktop.hot_keys.at(hot_key_escape), (std::pair{virtual_key_escape, no_repeat}));

  browser.calls.clear();
  // A different id from the one that opened the view: the four ids toggle the same view.
  press(hot_key_view_shift);
  EXPECT_FALSE(open());
  EXPECT_EQ(desktop_calls(), (Calls{"foreground 77"}));
  // The reverse of opening: the window is hidden first, loses the view's style out of sight, gets
  // its old placement back and ends up right behind the game.
  EXPECT_EQ(journal(), (Calls{"hide", "decorated 1", "opacity 255", "topmost 0",
                              "placement normal 100,50 1280x800", "behind 77"}));
  // The view's zoom must not stay on the page once it is an ordinary window again.
  EXPECT_EQ(browser.calls, (Calls{"zoom 1.000000"}));
  EXPECT_TRUE(window.visible);
  EXPECT_NE(log_lines().find("In-game view closed\r\n"), std::string::npos);
  // The game is in front again: its key stays, Esc goes.
  EXPECT_FALSE(desktop.hot_keys.contains(hot_key_escape));
  EXPECT_TRUE(desktop.hot_keys.contains(hot_key_view));
}

TEST_F(InGameTest, ClosingGivesTheWindowBackAsItWas) {
  struct Case {
    const char* name;
    bool visible, minimized, maximized;
    std::string placement;
    Calls shown_later;  // what showing it from the tray does afterwards
  };
  // A window from the tray goes back hidden whether or not it was maximised. The maximised state
  // is kept apart from that and shows up later as the extra "maximize" when the window is shown.
  const Case cases[] = {
      {"in view", true, false, false, "placement normal 100,50 1280x800", {"front"}},
      {"maximised", true, false, true, "placement maximized 100,50 1280x800", {"front"}},
      {"minimised", true, true, false, "placement minimized 100,50 1280x800", {"restore", "front"}},
      {"in the tray", false, false, false, "placement hidden 100,50 1280x800", {"show", "front"}},
      {"in the tray, maximised",
       false,
       false,
       true,
       "placement hidden 100,50 1280x800",
       {"show", "maximize", "front"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.visible = c.visible;
    window.minimized = c.minimized;
    window.maximized = c.maximized;
    // Starts the row with the game in front, whatever the row before left there.
    desktop.foreground = game_window;
    main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
    ASSERT_TRUE(open());
    // Drops the calls of the opening, so that the indexes below count from the close.
    journal();
    main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Close));
    const Calls closing = journal();
    // The placement is the fifth call, after hide, decorated, opacity and topmost. The assertion
    // keeps a shorter list from being read past its end.
    ASSERT_GE(closing.size(), 5u);
    EXPECT_EQ(closing[4], c.placement);
    EXPECT_EQ(window.visible, c.visible);
    main_window.show_main_window();
    EXPECT_EQ(journal(), c.shown_later);
    EXPECT_EQ(window.maximized, c.maximized);
  }
}

// A window minimised in the task bar comes out without being activated (the view brings itself to
// the front once it lies over the game), and the zoom given back on closing is the one the page
// had, the player's own (Ctrl + wheel) included.
TEST_F(InGameTest, OpeningTakesTheWindowAsThePlayerLeftIt) {
  window.minimized = true;
  browser.zoom_factor = 1.25;
  desktop.foreground = game_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  ASSERT_TRUE(open());
  const Calls opening = journal();
  ASSERT_FALSE(opening.empty());
  EXPECT_EQ(opening.front(), "placement normal 100,50 1280x800");
  EXPECT_EQ(std::count(opening.begin(), opening.end(), "restore"), 0);

  browser.calls.clear();
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Close));
  EXPECT_EQ(browser.calls, (Calls{"zoom 1.250000"}));
}

TEST_F(InGameTest, AnotherProgramInFrontClosesTheViewButThePagesOwnPopupsDoNot) {
  // Three ways for a foreign-looking window to belong to the view: it is of this process, the main
  // window owns it, or its process is one of the page's. Each of the three windows meets just one
  // of them.
  desktop.add_window(90, desktop.own_process, {0, 0, 200, 300});  // a drop-down of our page
  desktop.add_window(91, 999, {0, 0, 200, 300}).owner = main_id;  // a dialog of the window
  desktop.add_window(92, 1234, {0, 0, 200, 300});                 // the web view's browser
  desktop.page_processes.insert(1234);
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  ASSERT_TRUE(open());
  // The list also holds no window at all, as seen while the front passes from one window to the
  // next, and the main window itself.
  for (const WindowId popup : {no_window, main_id, WindowId{90}, WindowId{91}, WindowId{92}}) {
    desktop.foreground = popup;
    // Losing activation does not close the view by itself. It posts a check, and the test delivers
    // that message by hand, once the foreground is known.
    main_window.activation_changed(false);  // posts the focus check
    ASSERT_EQ(window.posts().back(), (testing::FakeDesktopWindow::Post{
                                         WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus)}));
    main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
    EXPECT_TRUE(open()) << popup;
  }

  // Both lists are emptied so that what follows shows the close alone.
  journal();
  desktop_calls();
  desktop.foreground = browser_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
  EXPECT_FALSE(open());
  // The browser keeps the front, with the main window right behind it; the game is not asked.
  EXPECT_EQ(journal().back(), "behind 88");
  EXPECT_EQ(desktop_calls(), Calls{});
  EXPECT_NE(log_lines().find("In-game view closed: another window came to the front\r\n"),
            std::string::npos);
}

TEST_F(InGameTest, WithoutAGameTheViewCoversTheMonitorNearestTheWindow) {
  // The game's window is still on the desktop, but with the flag off it is not used as the place
  // for the view.
  state.tracker.gameRunning = false;
  settings.GameViewOpacity = 50;
  settings.GameViewScale = 200;
  desktop.foreground = main_id;  // already in front: restyled where it is
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  // Half of 255 is 127.5, cut to 127. The move takes the whole monitor, 1080 high, not its work
  // area of 1040, and there is no "hide" in front because the window already had the focus.
  EXPECT_EQ(journal(),
            (Calls{"decorated 0", "topmost 1", "opacity 127", "move 2560,0 1920x1080", "show"}));
  // 1080 / 1080 is 1.0, doubled by scale 200.
  EXPECT_EQ(browser.calls.front(), "zoom 2.000000");
  EXPECT_NE(log_lines().find("In-game view opened, 1920x1080 without the game\r\n"),
            std::string::npos);

  // New settings apply at once; the same place is not moved to again.
  settings.GameViewOpacity = 99;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings));
  // 99 per cent of 255 is 252.45, cut to 252. One single call also shows that decoration, topmost
  // and place were left alone.
  EXPECT_EQ(journal(), (Calls{"opacity 252"}));
  settings.GameViewOpacity = 100;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings));
  EXPECT_EQ(journal(), (Calls{"opacity 255"}));
}

TEST_F(InGameTest, TheViewOpensEvenWhenTheSystemKeepsTheFocusElsewhereAndThePageIsTold) {
  desktop.foreground = game_window;
  desktop.refuses_foreground = true;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  EXPECT_TRUE(open());
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(state.game_view.game_view_problem.load(), GameViewProblem::focus_refused);
  // The backend names what refused; said at every opening it refuses.
  const std::string refused = ", but the fake desktop did not give it the focus";
  EXPECT_NE(log_lines().find("In-game view opened, 2544x1402 over the game" + refused + "\r\n"),
            std::string::npos);
  press(hot_key_view);
  press(hot_key_view);
  ASSERT_TRUE(open());
  EXPECT_NE(log_lines().find(refused), log_lines().rfind(refused));

  // The focus coming late clears it; so does an opening that gets it.
  desktop.foreground = main_id;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
  EXPECT_EQ(state.game_view.game_view_problem.load(), GameViewProblem::none);
  press(hot_key_view);
  desktop.foreground = game_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  EXPECT_EQ(state.game_view.game_view_problem.load(), GameViewProblem::focus_refused);
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Close));
  desktop.refuses_foreground = false;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  EXPECT_EQ(state.game_view.game_view_problem.load(), GameViewProblem::none);

  // A key another program holds says more, and a refusal does not hide it.
  state.game_view.game_view_problem = GameViewProblem::key_taken;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Close));
  desktop.foreground = game_window;
  desktop.refuses_foreground = true;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  EXPECT_EQ(state.game_view.game_view_problem.load(), GameViewProblem::key_taken);
}

TEST_F(InGameTest, AViewTheWindowManagerKeepsElsewhereIsToldToThePageOnceItHadTime) {
  window.kept_at = WindowRect{40, 20, 2544, 1402};
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  ASSERT_TRUE(open());
  const auto refresh_after = [this](std::uint64_t ms) {
    now += ms;
    main_window.handle_app_message(WM_OVERLAY_REFRESH, 0);
    return state.game_view.game_view_problem.load();
  };
  // Asked again at every look, told only once the window manager had its time.
  EXPECT_EQ(refresh_after(game_view_place_grace_ms - 1), GameViewProblem::none);
  EXPECT_EQ(journal().back(), "move 8,30 2544x1402");
  EXPECT_EQ(refresh_after(1), GameViewProblem::place_refused);
  const std::string line =
      "The in-game view is not over the game: the fake desktop keeps it at 40,20 2544x1402, not "
      "at 8,30 2544x1402\r\n";
  EXPECT_NE(log_lines().find(line), std::string::npos);

  // The view follows the game while the page stays told; a later refused opening is not logged
  // again.
  desktop.windows.at(game_window).client = {100, 100, 1920, 1080};
  EXPECT_EQ(refresh_after(1000), GameViewProblem::place_refused);
  EXPECT_EQ(journal().back(), "move 100,100 1920x1080");
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Close));
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  EXPECT_EQ(refresh_after(game_view_place_grace_ms), GameViewProblem::place_refused);
  EXPECT_EQ(log_lines().find("is not over the game"), log_lines().rfind("is not over the game"));

  // Placed at last: cleared.
  window.kept_at.reset();
  EXPECT_EQ(refresh_after(1), GameViewProblem::place_refused);  // moved now, seen at the next look
  EXPECT_EQ(refresh_after(1), GameViewProblem::none);

  // A key another program holds says more and stays.
  window.kept_at = WindowRect{40, 20, 2544, 1402};
  state.game_view.game_view_problem = GameViewProblem::key_taken;
  EXPECT_EQ(refresh_after(game_view_place_grace_ms), GameViewProblem::key_taken);
}

TEST_F(InGameTest, KeysHiddenByAWindowOutsideXWaylandAreToldToThePageAndLoggedOnce) {
  const std::string line =
      "Keys are hidden from Fernwalk while a window outside XWayland has "
      "the focus";
  struct Case {
    bool xwayland;
    WindowId foreground;
    bool seen;
  };
  for (const Case& c :
       {Case{false, no_window, true}, Case{true, game_window, true}, Case{true, no_window, false},
        Case{true, browser_window, true}, Case{true, no_window, false}}) {
    desktop.xwayland = c.xwayland;
    desktop.foreground = c.foreground;
    // What a change of the foreground window posts.
    main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
    EXPECT_EQ(state.game_view.keys_seen.load(), c.seen) << c.xwayland << " " << c.foreground;
  }
  EXPECT_NE(log_lines().find(line), std::string::npos);
  EXPECT_EQ(log_lines().find(line), log_lines().rfind(line));
}

// The view has to remember whether it has had the focus. Until then the game in front means
// waiting; after that the same sight means the player went back to the game.
TEST_F(InGameTest, ASlowWindowManagerIsWaitedForButAWindowComingAfterwardsClosesTheView) {
  desktop.foreground = game_window;
  desktop.refuses_foreground = true;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  ASSERT_TRUE(open());
  // The game still in front: the focus has not come yet, nothing else came.
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
  // The refresh message looks at the view too and has to be just as patient.
  main_window.handle_app_message(WM_OVERLAY_REFRESH, 0);
  EXPECT_TRUE(open());
  // The focus arrives; the game coming back to the front after that is a change.
  desktop.foreground = main_id;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
  EXPECT_TRUE(open());
  // The same foreground window as in the first checks, with the opposite result, because the focus
  // has been here in between.
  desktop.foreground = game_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
  EXPECT_FALSE(open());

  // Before the focus came, a third window in front closes it too.
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  ASSERT_TRUE(open());
  // Waiting covers the game alone: the browser was not in front when the view opened, so it counts
  // as a change even though the focus has not arrived.
  desktop.foreground = browser_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
  EXPECT_FALSE(open());
}

TEST_F(InGameTest, TheViewFollowsTheGameAndClosesWhenItGoes) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool stays_open;
  };
  const Case cases[] = {
      {"game window moved",
       [this] {
         desktop.windows.at(game_window).client = {100, 100, 1920, 1080};
       },
       true},
      {"game window too small: its monitor",
       [this] {
         // A client area 479 wide is too small to hold the view, so the place becomes the whole
         // monitor under it: 0,0 with 1920x1080.
         desktop.windows.at(game_window).client = {100, 100, 479, 1080};
       },
       true},
      {"game minimised", [this] { desktop.windows.at(game_window).info.minimized = true; }, false},
      {"game window gone",
       [this] {
         // The window table and the stacking order are separate, so both have to lose the window.
         // The game is first in the order, as the loop below sets it.
         desktop.windows.erase(game_window);
         desktop.order.erase(desktop.order.begin());
       },
       false},
      {"game stopped", [this] { state.tracker.gameRunning = false; }, false},
  };
  // One entry for each row that stays open, taken in the rows' order. A new row of that kind needs
  // its own entry here, or the index runs past the end.
  const Calls moves[] = {{"move 100,100 1920x1080"}, {"move 0,0 1920x1080"}};
  int moved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back what an earlier row moved, minimised or erased.
    desktop.add_window(game_window, game_process, {0, 0, 2560, 1440});
    // Set outright, so that the game is listed once and in first place.
    desktop.order = {game_window, browser_window};
    state.tracker.gameRunning = true;
    desktop.foreground = game_window;
    main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
    ASSERT_TRUE(open());
    journal();
    c.change();
    main_window.handle_app_message(WM_OVERLAY_REFRESH, 0);
    EXPECT_EQ(open(), c.stays_open);
    const Calls done = journal();
    if (c.stays_open) {
      // A refresh applies the opacity again even when only the place changed.
      EXPECT_EQ(done, (Calls{"opacity 255", moves[moved++].front()}));
      // Rows that end with the view open close it here; otherwise the next Open would meet a view
      // that is already there.
      main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Close));
    }
  }
}

TEST_F(InGameTest, KeyRepeatsAndEscClose) {
  desktop.foreground = game_window;
  main_window.hot_key(hot_key_view);
  now += 150;  // a repeat
  main_window.hot_key(hot_key_view);
  EXPECT_TRUE(open());
  now += 250;
  // 250 ms after the repeat, so it counts, and through another id: the repeat limit works across
  // the modifiers.
  main_window.hot_key(hot_key_view_control);
  EXPECT_FALSE(open());

  press(hot_key_view);
  ASSERT_TRUE(open());
  // The clock has not moved since the press that opened the view; under the debounce this Esc
  // would be lost.
  main_window.hot_key(hot_key_escape);  // no debounce for Esc
  EXPECT_FALSE(open());
  // Just below the first id, 40. The view is closed, so a toggle by mistake would open it.
  press(39);  // not one of ours
  EXPECT_FALSE(open());
}

TEST_F(InGameTest, EscIsHeldOnlyWhileThePageCannotTakeIt) {
  desktop.foreground = game_window;
  press(hot_key_view);
  EXPECT_TRUE(desktop.hot_keys.contains(hot_key_escape));
  // The page can take Esc itself once it is ready and the offline page is not shown. Here Esc is
  // handed to it, and further down the offline page brings the hold back although page_ready is
  // still set.
  state.page.page_ready = true;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
  EXPECT_FALSE(desktop.hot_keys.contains(hot_key_escape));
  state.page.offline_shown = true;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
  EXPECT_TRUE(desktop.hot_keys.contains(hot_key_escape));
}

TEST_F(InGameTest, AKeyAnotherProgramHoldsIsReportedOnceAndTriedAgain) {
  desktop.held_elsewhere = {f9};
  desktop.foreground = game_window;
  // Three refreshes, three attempts, but the log line below may appear once.
  for (int i = 0; i < 3; ++i) main_window.handle_app_message(WM_OVERLAY_REFRESH, 0);
  EXPECT_EQ(state.game_view.game_view_problem.load(), GameViewProblem::key_taken);
  EXPECT_TRUE(desktop.hot_keys.empty());
  const std::string line = "The in-game key is used by another program, error 1409\r\n";
  const std::string lines = log_lines();
  EXPECT_NE(lines.find(line), std::string::npos);
  // The first and the last find meet at the same place only for a single occurrence; the check
  // above rules out that both found nothing.
  EXPECT_EQ(lines.find(line), lines.rfind(line));

  desktop.held_elsewhere.clear();
  main_window.handle_app_message(WM_OVERLAY_REFRESH, 0);
  // Getting the key clears the problem without any further step.
  EXPECT_EQ(state.game_view.game_view_problem.load(), GameViewProblem::none);
  EXPECT_EQ(desktop.hot_keys.size(), 4u);

  // Another key: the old one is let go first. Exiting lets go of everything.
  settings.GameViewKey = 0x76;  // F7
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings));
  EXPECT_EQ(desktop.hot_keys.at(hot_key_view).first, 0x76);
  state.exiting = true;
  // With no foreground window the held keys are normally left as they are, so the empty list below
  // comes from exiting alone.
  desktop.foreground = no_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
  EXPECT_TRUE(desktop.hot_keys.empty());
}

TEST_F(InGameTest, TheGameIsKnownByItsProcessNameOnlyOnce) {
  desktop.foreground = game_window;
  for (int i = 0; i < 3; ++i)
    main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
  // The name of a process is looked up once and remembered; three updates with the same window
  // cost one lookup.
  EXPECT_EQ(desktop.image_lookups, 1);
  EXPECT_TRUE(desktop.hot_keys.contains(hot_key_view));
  // Another program in front: the key is the player's again.
  desktop.foreground = browser_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
  EXPECT_TRUE(desktop.hot_keys.empty());
  // No foreground window at all (between two windows): nothing changes.
  desktop.foreground = game_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
  desktop.foreground = no_window;
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
  EXPECT_TRUE(desktop.hot_keys.contains(hot_key_view));
}

TEST_F(InGameTest, TheMinimapMakesWayForTheViewAndForItsKey) {
  settings.OverlayEnabled = true;
  session.connected = true;
  main_window.handle_app_message(WM_OVERLAY_REFRESH, 0);
  ASSERT_TRUE(state.minimap.minimap_shown.load());

  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  EXPECT_FALSE(state.minimap.minimap_shown.load());
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Close));
  EXPECT_TRUE(state.minimap.minimap_shown.load());

  main_window.handle_app_message(WM_MINIMAP_TOGGLE, 0);
  EXPECT_FALSE(state.minimap.minimap_shown.load());
  main_window.handle_app_message(WM_MINIMAP_TOGGLE, 0);
  EXPECT_TRUE(state.minimap.minimap_shown.load());
}

TEST_F(InGameTest, ExitingClosesTheViewFirstAndOpensNoOther) {
  // Replaced by one that does nothing, so the exit begun here has no hold on the test process.
  exit_parts.start_watchdog = [](std::uint32_t) {};
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  ASSERT_TRUE(open());
  main_window.handle_app_message(WM_EXIT_APP, 0);
  EXPECT_FALSE(open());
  EXPECT_TRUE(state.exiting.load());
  // With exiting set, a late Open must not put the view back over the game.
  main_window.handle_app_message(WM_GAME_VIEW, wparam_of(GameViewAction::Open));
  EXPECT_FALSE(open());

  // The foreground hook stops asking once the exit began.
  window.clear_posts();
  main_window.foreground_changed();
  EXPECT_TRUE(window.posts().empty());
}

}  // namespace
}  // namespace fernwalk
