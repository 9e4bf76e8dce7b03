/*
 * Drives the mini-map through a fake desktop and a fake web page, so its rules for showing,
 * creating, placing, shaping, reloading and finding the game's window run without a real window
 * system. The fixture starts in a state where the mini-map is allowed; a test changes that state,
 * calls show_or_hide and reads back the recorded window calls, page calls, page scripts, log lines
 * and flags. The window exists only after a successful showing, so helpers that reach into it must
 * come after one. Tables share one fixture across their rows, and some rows deliberately build on
 * the row before.
 */
#include "foundation/program_info.h"
#include "overlay/minimap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/page_push.h"
#include "bridge/app_state.h"
#include "support/app_fixture.h"
#include "support/fake_overlay_desktop.h"

namespace fernwalk {
namespace {

using Calls = std::vector<std::string>;
using testing::describe;

constexpr WindowProcessId game_process = 4242;
constexpr WindowId game_window = 77;

// A game on a server, shown on the primary monitor, with the mini-map switched on.
class MinimapTest : public testing::AppFixture {
 protected:
  // Everything the showing rules ask for is set here, so a test needs to state only its one
  // difference. The init process stands beside the game so that the search by process name has
  // something to pass over.
  MinimapTest() {
    state.windows.minimap_web_view = nullptr;  // no mini-map page before its window exists
    desktop.processes = {{10, "init"}, {game_process, "TheIsleClient-Win64-Shipping.exe"}};
    desktop.add_window(game_window, game_process, {0, 0, 1920, 1080});
    settings.OverlayEnabled = true;
    state.tracker.gameRunning = true;
    session.connected = true;
  }

  // Dereferences the window the fake made last, so call it only after a showing that succeeded.
  // After a failure and a new creation it gives the new window, not the old one.
  testing::FakeMinimapWindow& window() { return *desktop.made; }
  testing::FakeBrowserHost& minimap_page() { return desktop.made->page; }
  // The mini-map page has loaded and said hello.
  void page_loaded() {
    // The page's functions answer "not allowed" unless the page's address is at the site, so the
    // address must be set before a test calls one of them.
    minimap_page().source = std::string(site_base_url) + "app/minimap.html";
    state.minimap.minimap_ready = true;
  }
  // What reached the mini-map page since the last look.
  Calls pushed() {
    // Scripts are queued for the page rather than run at once, so the queue has to be run before
    // looking. Clearing afterwards makes each look cover only what came since the previous one.
    minimap_page().run_pending();
    Calls scripts = minimap_page().scripts;
    minimap_page().scripts.clear();
    return scripts;
  }

  // The mini-map's clock, read through the lambda below. It moves only when a test changes it, so
  // preview limits can be tested to the exact millisecond.
  std::uint64_t now = 5000;
  testing::FakeOverlayDesktop desktop;
  // Declared last because it is built from the desktop and the clock: members are constructed in
  // order of declaration and destroyed in reverse, so both outlive it.
  Minimap minimap{context, desktop, nullptr, [this] { return now; }};
};

TEST_F(MinimapTest, ShownOnlyWhileEveryRuleAllowsIt) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool shown;
  };
  // The preview limit is exclusive: with the clock at 5000, a limit of 5001 still shows the
  // mini-map and a limit of 5000 does not. A preview replaces the need for a running game, but
  // exiting overrides even a preview with a second left.
  const Case cases[] = {
      {"on a server", [] {}, true},
      {"switched off", [this] { settings.OverlayEnabled = false; }, false},
      {"game not running", [this] { state.tracker.gameRunning = false; }, false},
      {"not on a server", [this] { session.connected = false; }, false},
      {"menu open, hidden in menus", [this] { session.menuOpen = true; }, false},
      {"menu open, shown in menus",
       [this] {
         session.menuOpen = true;
         settings.OverlayHideInMenus = false;
       },
       true},
      {"another build running", [this] { state.tracker.otherBuildRunning = true; }, false},
      {"an old engine", [this] { session.engine = "4.27.2"; }, false},
      {"in-game view open", [this] { state.game_view.game_view_open = true; }, false},
      {"hidden by its key", [this] { state.minimap.minimap_hidden_by_key = true; }, false},
      {"preview without a game",
       [this] {
         state.tracker.gameRunning = false;
         state.minimap.preview_until = now + 1;
       },
       true},
      {"preview ended",
       [this] {
         state.tracker.gameRunning = false;
         state.minimap.preview_until = now;
       },
       false},
      {"exiting during a preview",
       [this] {
         state.minimap.preview_until = now + 1000;
         state.exiting = true;
       },
       false},
  };
  for (const Case& c : cases) {
    // Back to the game on a server, then the row's one difference.
    settings.OverlayEnabled = true;
    settings.OverlayHideInMenus = true;
    state.tracker.gameRunning = true;
    state.tracker.otherBuildRunning = false;
    state.game_view.game_view_open = false;
    state.minimap.minimap_hidden_by_key = false;
    state.minimap.preview_until = 0;
    state.exiting = false;
    // A fresh session also clears the open menu and the engine text that earlier rows set; without
    // it those rows would keep the mini-map hidden in the rows after them.
    session = Session{};
    session.connected = true;
    c.change();
    minimap.show_or_hide();
    EXPECT_EQ(state.minimap.minimap_shown.load(), c.shown) << c.name;
  }
  // The first row makes the window and the later rows only hide and show it, so all the switching
  // back and forth costs one creation.
  EXPECT_EQ(desktop.creations, 1);
}

// Creation is put off until the rules first allow a showing: a user who has the mini-map switched
// off gets no window and no web view.
TEST_F(MinimapTest, MadeOnFirstNeedWithItsPageAndFunctions) {
  settings.OverlayEnabled = false;
  minimap.show_or_hide();
  EXPECT_EQ(desktop.creations, 0);
  EXPECT_EQ(minimap.window(), nullptr);

  settings.OverlayEnabled = true;
  minimap.show_or_hide();
  ASSERT_NE(minimap.window(), nullptr);
  EXPECT_EQ(state.windows.minimap_web_view.load(), &minimap_page());
  EXPECT_EQ(minimap_page().events, &minimap);
  for (const char* name : {"fernHello", "fernOverlayLayout", "fernShape"}) {
    EXPECT_TRUE(minimap_page().has_function(name)) << name;
  }
  // The order matters as well as the content: the page is sent to its address, with the program's
  // version in the query, before it is made visible.
  EXPECT_EQ(minimap_page().calls, (Calls{"navigate " + std::string(site_base_url) +
                                             "app/minimap.html?helper=" + program_version,
                                         "visible 1"}));
  EXPECT_NE(log_lines().find("Mini-map created"), std::string::npos);
  EXPECT_NE(log_lines().find("Mini-map shown"), std::string::npos);
  EXPECT_TRUE(state.minimap.minimap_just_shown.load());

  // Its hello is the mini-map's: the origin rule looks at this page.
  page_loaded();
  // page_loaded sets this flag by hand, so it is taken back here; only the page's own hello can
  // then make the last check pass.
  state.minimap.minimap_ready = false;
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // reply begins with a snapshot message.
  EXPECT_EQ(minimap_page().call("fernHello").rfind("{\"t\":\"snapshot\"", 0), 0u);
  EXPECT_TRUE(state.minimap.minimap_ready.load());
}

TEST_F(MinimapTest, FailedCreationIsRecordedAndTriedAgain) {
  // Plain data: g++ 12 at -O3 takes a table of records holding strings for uninitialised
  // (a known false positive of its -Wmaybe-uninitialized).
  struct Case {
    MinimapWindowFailure::Kind kind;
    std::uint32_t system_error;
    const char* text;
    MinimapProblem problem;
    const char* log;
  };
  // The two kinds carry their reason differently: a window failure is logged with its system error
  // number, a web view failure with its text.
  const Case cases[] = {
      {MinimapWindowFailure::Kind::window, 1400, "", MinimapProblem::no_window,
       "Mini-map window could not be made: 1400"},
      {MinimapWindowFailure::Kind::web_view, 0, "no web view runtime", MinimapProblem::no_web_view,
       "Mini-map web view failed: no web view runtime"},
  };
  for (const Case& c : cases) {
    desktop.creation_fails = true;
    desktop.failure = MinimapWindowFailure{c.kind, c.system_error, c.text};
    // The counter runs on through both rows, so each row compares with its own starting value.
    const int before = desktop.creations;
    minimap.show_or_hide();
    minimap.show_or_hide();
    EXPECT_EQ(desktop.creations, before + 2) << c.log;  // every showing tries again
    EXPECT_EQ(state.minimap.minimap_problem.load(), c.problem);
    EXPECT_FALSE(state.minimap.minimap_shown.load());
    // The pointer pushes go through must stay null after a failure, or they would be sent to a
    // page that does not exist.
    EXPECT_EQ(state.windows.minimap_web_view.load(), nullptr);
    EXPECT_NE(log_lines().find(c.log), std::string::npos) << log_lines();
  }
  // Failures leave no lasting block: once creation works again, the next showing succeeds without
  // any reset.
  desktop.creation_fails = false;
  minimap.show_or_hide();
  EXPECT_TRUE(state.minimap.minimap_shown.load());
}

// WebView2 makes the web view after its window, so a failure may come once the window is shown:
// it takes the window with it (no invisible window left taking clicks in the game's corner),
// tells the page, and the next showing tries again.
TEST_F(MinimapTest, AWebViewThatFailsLaterTakesItsWindowAndIsTriedAgain) {
  minimap.show_or_hide();
  ASSERT_NE(minimap.window(), nullptr);
  ASSERT_TRUE(state.minimap.minimap_shown.load());

  // Reported through the events object the page was given, the way a web view host reports it, so
  // this also covers the wiring made at creation.
  minimap_page().events->web_view_failed("the runtime ended (error 0x80004005)");
  EXPECT_EQ(minimap.window(), nullptr);
  EXPECT_EQ(desktop.destroyed, 1);
  EXPECT_EQ(state.minimap.minimap_problem.load(), MinimapProblem::no_web_view);
  EXPECT_FALSE(state.minimap.minimap_shown.load());
  EXPECT_EQ(state.windows.minimap_web_view.load(), nullptr);
  EXPECT_NE(log_lines().find("Mini-map web view failed: the runtime ended (error 0x80004005)"),
            std::string::npos);

  minimap.show_or_hide();
  EXPECT_EQ(desktop.creations, 2);
  ASSERT_NE(minimap.window(), nullptr);
  EXPECT_TRUE(state.minimap.minimap_shown.load());
  // The settings and the monitor did not change, but the new window has no shape yet. The geometry
  // remembered for the destroyed window must be forgotten with it, or the shape would be skipped
  // as unchanged.
  EXPECT_EQ(window().calls.front(), "shape 1");  // its first shape again, at its corner
}

TEST_F(MinimapTest, ShapeAndLayoutAreRenewedOnlyWhenTheGeometryChanges) {
  // The game plays on a second monitor at 144 DPI, right of the primary one.
  desktop.monitors.push_back(MonitorInfo{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 144});
  // An index into the monitor list: 1 is the one just added, 0 the primary.
  desktop.windows.at(game_window).monitor = 1;
  settings.OverlayCorner = 3;
  minimap.show_or_hide();
  page_loaded();

  // At 144 DPI everything is scaled by 1.5, so 460x300 becomes 690x450 and the margin of 16
  // becomes 24. Corner 3 is the bottom right: 1920 + 2560 - 24 - 690 = 3766 and 1440 - 24 - 450 =
  // 966. The height used is the monitor's full 1440, not the 1400 of its second rectangle.
  EXPECT_EQ(window().calls, (Calls{"shape 1", "show_at 3766,966 690x450"}));
  // Left, top, right and bottom edges, then the radius. The default map size of 260 scales to 390,
  // so the square starts at 690 - 390 = 300 and 450 - 390 = 60, against the window's bottom right
  // corner.
  EXPECT_EQ(window().shape, (std::vector<RoundedRect>{{300, 60, 690, 450, 18}}));

  // Shown again with nothing changed: only placed and raised again.
  window().calls.clear();
  minimap.show_or_hide();
  EXPECT_EQ(window().calls, (Calls{"show_at 3766,966 690x450"}));
  EXPECT_TRUE(pushed().empty());

  struct Case {
    const char* name;
    std::function<void()> change;
    std::string place;
  };
  // Rows add up, nothing is reset between them: the size row still has corner 0, and the DPI row
  // also has size 160. Size 160 gives 360x200 before scaling, so 540x300 at 144 DPI and 360x200 at
  // 96. The last row changes no number and only marks the geometry stale, which must be enough to
  // renew both shape and layout.
  const Case cases[] = {
      {"corner", [this] { settings.OverlayCorner = 0; }, "1944,24 690x450"},
      {"size", [this] { settings.OverlaySize = 160; }, "1944,24 540x300"},
      {"DPI", [this] { desktop.monitors[1].dpi = 96; }, "1936,16 360x200"},
      {"forgotten by setOverlay", [this] { state.minimap.minimap_geometry_stale = true; },
       "1936,16 360x200"},
  };
  for (const Case& c : cases) {
    window().calls.clear();
    c.change();
    minimap.show_or_hide();
    EXPECT_EQ(window().calls, (Calls{"shape 1", "show_at " + c.place})) << c.name;
    const Calls scripts = pushed();
    // Exactly one message: a change of geometry must not send the layout twice.
    ASSERT_EQ(scripts.size(), 1u) << c.name;
    EXPECT_NE(scripts[0].find("{\"t\":\"layout\""), std::string::npos) << scripts[0];
  }

  // Without a game window it goes to the primary monitor.
  desktop.windows.clear();
  // The fake keeps its windows and their order separately, so both have to be emptied.
  desktop.order.clear();
  minimap.show_or_hide();
  EXPECT_EQ(describe(window().rect), "16,16 360x200");
}

TEST_F(MinimapTest, HidingKeepsTheWindowAndShowingAgainTellsThePage) {
  minimap.show_or_hide();
  page_loaded();
  // Cleared so that the check after the second showing proves the flag was set again, not left
  // over from the first.
  state.minimap.minimap_just_shown = false;
  minimap_page().calls.clear();
  window().calls.clear();

  session.connected = false;
  minimap.show_or_hide();
  minimap.show_or_hide();  // already hidden: nothing more
  EXPECT_EQ(window().calls, (Calls{"hide"}));
  EXPECT_EQ(minimap_page().calls, (Calls{"visible 0"}));
  EXPECT_FALSE(state.minimap.minimap_shown.load());
  EXPECT_NE(log_lines().find("Mini-map hidden"), std::string::npos);
  // Nothing reaches a hidden mini-map.
  post_to_minimap(state, {"{\"t\":\"voice\"}"});
  EXPECT_TRUE(pushed().empty());

  session.connected = true;
  minimap.show_or_hide();
  // The list was not cleared after hiding, so the earlier hide is still in front. No shape call
  // follows it, because the window kept its shape while hidden.
  EXPECT_EQ(window().calls, (Calls{"hide", "show_at 16,16 460x300"}));  // same shape
  EXPECT_TRUE(state.minimap.minimap_just_shown.load());
  // Unlike a repeated showing of a visible mini-map, coming back from hidden sends the layout even
  // though the geometry is the same.
  const Calls scripts = pushed();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("\"t\":\"layout\",\"corner\":0,\"size\":260"), std::string::npos);
  EXPECT_EQ(desktop.creations, 1);
}

TEST_F(MinimapTest, ThePageShapesTheWindow) {
  // Set before the first showing, so the window is made at 690x450 from the start.
  desktop.monitors[0].dpi = 144;
  minimap.show_or_hide();
  window().calls.clear();

  // Before the page is at the site, nobody may shape the window.
  EXPECT_EQ(minimap_page().call("fernShape", "[[[0,0,100,50,8]]]"),
            "{\"ok\":false,\"error\":\"not allowed\"}");
  page_loaded();
  // In order: no argument at all, a number instead of a list, an object instead of a rectangle,
  // and a list whose outer bracket is never closed. Each still starts as an array, so it counts as
  // a call and gets an answer.
  for (const char* bad : {"[]", "[5]", "[{\"x\":1}]", "[[0,0,1,1,0]"}) {
    EXPECT_EQ(minimap_page().call("fernShape", bad), "{\"ok\":false,\"error\":\"bad\"}") << bad;
  }
  // Arguments that are no array are not a call at all: nothing answers them.
  for (const char* not_a_call : {"{}", "nonsense"}) {
    EXPECT_EQ(minimap_page().call("fernShape", not_a_call), "unbound") << not_a_call;
  }
  EXPECT_TRUE(window().calls.empty());

  // The outer array holds the arguments, the next one the rectangles, each as x, y, width, height
  // and radius. The second one's far edges are (10 + 400) * 1.5 = 615: that fits the width of 690,
  // but the bottom is cut to 450. Its radius would scale to 150 and is held at 64.
  EXPECT_EQ(minimap_page().call("fernShape", "[[[0,0,100,50,8],[10,10,400,400,100]]]"),
            "{\"ok\":true}");
  // Scaled to the monitor's 144 DPI and kept inside the 690 x 450 window.
  EXPECT_EQ(window().shape,
            (std::vector<RoundedRect>{{0, 0, 150, 75, 12}, {15, 15, 615, 450, 64}}));
  // An empty list of rectangles is a valid shape with nothing in it, unlike the missing argument
  // refused above.
  EXPECT_EQ(minimap_page().call("fernShape", "[[]]"), "{\"ok\":true}");
  EXPECT_TRUE(window().shape.empty());
}

TEST_F(MinimapTest, AFailedLoadIsTriedAgainAtTheNextShowing) {
  minimap.show_or_hide();
  state.minimap.minimap_ready = true;
  minimap_page().calls.clear();

  // A page that starts loading has not said hello yet, so readiness is withdrawn until it does.
  minimap.content_loading();
  EXPECT_FALSE(state.minimap.minimap_ready.load());
  minimap.navigation_completed({false, 2});
  EXPECT_EQ(state.minimap.minimap_problem.load(), MinimapProblem::page_not_loaded);
  EXPECT_NE(log_lines().find("Mini-map page did not load"), std::string::npos);

  minimap.show_or_hide();
  minimap.show_or_hide();
  const std::string address =
      "navigate " + std::string(site_base_url) + "app/minimap.html?helper=" + program_version;
  // Only the first showing after the failure navigates; the second finds the reload already asked
  // for and just repeats the visibility.
  EXPECT_EQ(minimap_page().calls, (Calls{address, "visible 1", "visible 1"}));
  minimap.navigation_completed({true, 0});
  EXPECT_EQ(state.minimap.minimap_problem.load(), MinimapProblem::none);
  EXPECT_FALSE(state.minimap.minimap_reload.load());
}

// What leaves the page blank is loaded again at the next showing; what does not (a load dropped
// for a newer one, a page slow to answer) asks for nothing.
TEST_F(MinimapTest, ADeadWebProcessIsTreatedAsAFailedLoadAndAReplacedLoadIsNot) {
  const std::string address =
      "navigate " + std::string(site_base_url) + "app/minimap.html?helper=" + program_version;
  struct Case {
    const char* name;
    std::function<void(Minimap&)> event;
    bool reloads;
  };
  // The first three rows differ only in the kind of process failure, so the kind alone decides
  // whether the page counts as lost.
  const Case cases[] = {
      {"render process exited", [](Minimap& m) { m.process_failed(process_failed_render_exited); },
       true},
      {"browser exited", [](Minimap& m) { m.process_failed(process_failed_browser_exited); }, true},
      {"unresponsive", [](Minimap& m) { m.process_failed(process_failed_render_unresponsive); },
       false},
      {"replaced load",
       [](Minimap& m) {
         // The third field marks a load dropped for a newer one. It outweighs the failure: without
         // it, an unsuccessful load is recorded as a page that did not load.
         m.navigation_completed({false, 14, true});
       },
       false},
  };
  minimap.show_or_hide();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_loaded();
    ASSERT_TRUE(state.minimap.minimap_ready.load());
    state.minimap.minimap_problem = MinimapProblem::none;
    minimap_page().calls.clear();
    c.event(minimap);
    // Readiness is lost exactly in the rows that reload; in the others the page is still there and
    // must keep receiving messages.
    EXPECT_EQ(state.minimap.minimap_ready.load(), !c.reloads);
    EXPECT_EQ(state.minimap.minimap_problem.load(),
              c.reloads ? MinimapProblem::page_not_loaded : MinimapProblem::none);
    minimap.show_or_hide();
    EXPECT_EQ(minimap_page().calls,
              c.reloads ? (Calls{address, "visible 1"}) : (Calls{"visible 1"}));
    // Reports the reload as finished, so that a row which asked for one leaves nothing pending for
    // the next.
    minimap.navigation_completed({true, 0});
  }
}

TEST_F(MinimapTest, TheGameWindowIsTheLargestVisibleOneOfTheFirstGameProcess) {
  struct Win {
    WindowId id;
    WindowProcessId process;
    std::int32_t width, height;
    bool visible;
  };
  struct Case {
    const char* name;
    std::vector<Win> windows;
    WindowId chosen;
  };
  // Size means area: 800x600 and 600x800 are both 480000, so the earlier window stays chosen. A
  // side of 0 gives area 0, which is never enough, even when no other window exists.
  const Case cases[] = {
      {"largest", {{1, 4242, 800, 600, true}, {2, 4242, 1920, 1080, true}}, 2},
      {"invisible skipped", {{1, 4242, 800, 600, true}, {2, 4242, 1920, 1080, false}}, 1},
      {"a tie keeps the first", {{1, 4242, 800, 600, true}, {2, 4242, 600, 800, true}}, 1},
      {"no area never chosen", {{1, 4242, 0, 1080, true}, {2, 4242, 1920, 0, true}}, no_window},
      {"other programs ignored", {{1, 99, 2560, 1440, true}, {2, 4242, 640, 480, true}}, 2},
      {"second game process ignored", {{1, 4343, 2560, 1440, true}}, no_window},
      {"no windows", {}, no_window},
  };
  // The first name is in lower case and must still match. Both entries match, so the order of this
  // list decides which process is the game's.
  desktop.processes = {{4242, "theisleclient-win64-shipping.exe"},
                       {4343, "TheIsleClient-Win64-Shipping.exe"}};
  for (const Case& c : cases) {
    desktop.windows.clear();
    desktop.order.clear();
    for (const Win& w : c.windows) {
      // The fake returns the entry it stored, so visibility is set on the window the search will
      // read.
      desktop.add_window(w.id, w.process, {0, 0, w.width, w.height}).info.visible = w.visible;
    }
    EXPECT_EQ(find_game_window(desktop), c.chosen) << c.name;
  }
  desktop.processes = {{10, "init"}};
  EXPECT_EQ(find_game_window(desktop), no_window);
}

// Proton under Flatpak Steam: the process id the game's window gives is from another PID
// namespace, or the window gives none; wine names its window's class after the .exe.
TEST_F(MinimapTest, WithoutAProcessIdNamingItTheGameWindowIsFoundByItsClass) {
  using By = GameWindowFoundBy;
  using Source = WindowProcessSource;
  struct Win {
    WindowId id;
    WindowProcessId process;
    Source source;
    std::vector<std::string> classes;
    std::int32_t width;
  };
  struct Case {
    const char* name;
    std::vector<Win> windows;
    GameWindowFound found;
  };
  const std::vector<std::string> wine_class{"theisleclient-win64-shipping.exe",
                                            "theisleclient-win64-shipping.exe"};
  // A process id that names the game is tried first, whether the window system or the window
  // itself gave it; the class decides only when no id does. That is why a window 800 wide with the
  // right id beats one 1920 wide with only the class. Among class matches the largest wins, any
  // one of a window's class names is enough, and case is ignored.
  const Case cases[] = {
      {"the system names the process",
       {{1, 4242, Source::system, {}, 800}},
       {1, By::system_process}},
      {"the window names it", {{1, 4242, Source::window, {}, 800}}, {1, By::window_process}},
      {"a namespaced id: by class",
       {{1, 2, Source::window, wine_class, 800}},
       {1, By::window_class}},
      {"no id at all: by class", {{1, 0, Source::none, wine_class, 800}}, {1, By::window_class}},
      {"class in other case",
       {{1, 0, Source::none, {"x", "TheIsleClient-Win64-Shipping.EXE"}, 800}},
       {1, By::window_class}},
      {"the process wins over a larger class match",
       {{1, 0, Source::none, wine_class, 1920}, {2, 4242, Source::system, {}, 800}},
       {2, By::system_process}},
      {"the largest class match",
       {{1, 0, Source::none, wine_class, 800}, {2, 0, Source::none, wine_class, 1920}},
       {2, By::window_class}},
      {"another program's class", {{1, 0, Source::none, {"steam", "Steam"}, 800}}, {}},
  };
  // The game has to be among the running processes even for a match by class; the class only tells
  // which window is its own.
  desktop.processes = {{4242, "TheIsleClient-Win64-Shipping.exe"}};
  for (const Case& c : cases) {
    desktop.windows.clear();
    desktop.order.clear();
    for (const Win& w : c.windows) {
      TopLevelWindow& info = desktop.add_window(w.id, w.process, {0, 0, w.width, 600}).info;
      info.process_source = w.source;
      info.class_names = w.classes;
    }
    const GameWindowFound found = find_game_window_and_how(desktop);
    EXPECT_EQ(found.window, c.found.window) << c.name;
    EXPECT_EQ(found.by, c.found.by) << c.name;
  }
  // Not while the game does not run, whatever the windows' classes.
  desktop.processes = {{10, "init"}};
  EXPECT_EQ(find_game_window(desktop), no_window);
}

TEST_F(MinimapTest, TheLogSaysOnceHowTheGameWindowWasRecognisedAndAgainWhenThatChanges) {
  minimap.show_or_hide();
  minimap.show_or_hide();
  const std::string by_process =
      "The game's window was recognised by its process, as the window system knows it\r\n";
  const std::string by_class =
      "The game's window was recognised by its window class: no process id names it\r\n";
  const std::string log = log_lines();
  // The first and the last place found are the same only if the line occurs at most once. They are
  // also equal when it is missing, so the next check is needed too.
  EXPECT_EQ(log.find(by_process), log.rfind(by_process));
  EXPECT_NE(log.find(by_process), std::string::npos);
  TopLevelWindow& info = desktop.windows.at(game_window).info;
  // The same window loses its process id and gains a class name, while the game keeps running.
  // Only the way it is recognised changes, and that alone must bring a new log line.
  info.process = 0;
  info.process_source = WindowProcessSource::none;
  info.class_names = {"theisleclient-win64-shipping.exe"};
  minimap.show_or_hide();
  EXPECT_EQ(minimap.game_window(), game_window);
  EXPECT_NE(log_lines().find(by_class), std::string::npos);
  EXPECT_EQ(log_lines().find(by_class), log_lines().rfind(by_class));
}

}  // namespace
}  // namespace fernwalk
