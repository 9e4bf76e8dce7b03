#include "platform/gtk/gtk_overlay_desktop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/gtk_minimap_window.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/webkit_host.h"
#include "platform/gtk/x11_windows.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "unit/platform_gtk/gtk_test_support.h"

// Last: Xlib's macros (None, Status) would clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace fernwalk {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::environment_with;
using testing::run_for;
using testing::run_until;

bool pixel_in(cairo_region_t* region, int x, int y) {
  return cairo_region_contains_point(region, x, y) != 0;
}

TEST(RegionOfRoundedRects, CornersAreCutByTheQuarterCircleAndShapesUnite) {
  struct Case {
    const char* what;
    std::vector<RoundedRect> shapes;
    int area;
    std::vector<std::pair<int, int>> inside;
    std::vector<std::pair<int, int>> outside;
  };
  const std::vector<Case> cases = {
      {"square corners", {{0, 0, 100, 50, 0}}, 5000, {{0, 0}, {99, 49}}, {{100, 0}, {0, 50}}},
      // Radius 8: the 8 rows at each end lose 5, 3, 2, 1, 1, 0, 0, 0 pixels at each side.
      {"rounded",
       {{10, 20, 110, 70, 8}},
       5000 - 4 * 12,
       {{18, 20}, {10, 28}, {60, 45}},
       {{10, 20}, {109, 69}, {110, 45}, {9, 45}}},
      // A radius beyond half the shorter side is held there: a 20 x 20 square becomes a disc.
      {"capsule", {{0, 0, 20, 20, 64}}, 316, {{10, 10}, {0, 10}, {10, 0}}, {{0, 0}, {19, 19}}},
      {"empty and inverted shapes add nothing",
       {{5, 5, 5, 50, 0}, {9, 9, 1, 1, 0}},
       0,
       {},
       {{5, 5}}},
      {"two shapes overlap",
       {{0, 0, 10, 10, 0}, {5, 5, 15, 15, 0}},
       175,
       {{12, 12}, {2, 2}},
       {{12, 2}}},
  };
  for (const Case& c : cases) {
    cairo_region_t* region = region_of_rounded_rects(c.shapes);
    int area = 0;
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      area += r.width * r.height;
    }
    EXPECT_EQ(area, c.area) << c.what;
    for (auto [x, y] : c.inside)
      EXPECT_TRUE(pixel_in(region, x, y)) << c.what << " " << x << "," << y;
    for (auto [x, y] : c.outside)
      EXPECT_FALSE(pixel_in(region, x, y)) << c.what << " " << x << "," << y;
    cairo_region_destroy(region);
  }
}

// The tests below need a window manager that speaks EWMH, as a desktop has: openbox on the test's
// own display, once for the whole program.
class WithWindowManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (!testing::gtk_ready(why)) return;
    manager_ = new ChildProcess({"openbox", "--sm-disable"}, environment_with({}, {}));
    // Managing once it names itself on the root window, however long a loaded machine takes to
    // start it; an openbox that ended will never get there. The limit only guards against a hang.
    GdkDisplay* display = gdk_display_get_default();
    const Atom check = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SUPPORTING_WM_CHECK");
    run_until(
        [&] {
          Atom type = 0;
          int format = 0;
          unsigned long count = 0;
          unsigned long rest = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display),
                             DefaultRootWindow(GDK_DISPLAY_XDISPLAY(display)), check, 0, 1, False,
                             AnyPropertyType, &type, &format, &count, &rest, &data);
          if (data != nullptr) XFree(data);
          return count == 1 || manager_->wait_for_exit(0ms).has_value();
        },
        300s);
  }
  static void TearDownTestSuite() {
    delete manager_;
    manager_ = nullptr;
  }
  void SetUp() override {
    FERNWALK_REQUIRE_DISPLAY();
    X11WindowOwners owners;
    if (x11_active_window() == 0 && x11_top_level_windows(owners).empty() && !manager_started()) {
      GTEST_SKIP() << "openbox did not start";
    }
    loop = GtkLoop::create();
    // The page the mini-map's web view is made like: never shown, never loaded.
    main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    main_page = std::make_unique<WebKitBrowserHost>(loop, main_window,
                                                    WebKitHostOptions{web_folder(), false});
    desktop = std::make_unique<GtkOverlayDesktop>(loop, *main_page, false);
    OverlayDesktopEvents events;
    events.foreground_changed = [this] { ++foreground_changes; };
    desktop->set_events(events);
  }
  void TearDown() override {
    desktop.reset();
    main_page.reset();
    if (main_window != nullptr) gtk_widget_destroy(main_window);
  }
  static bool manager_started() { return manager_ != nullptr && manager_->started(); }
  static std::string web_folder() {
    static testing::TempFolder folder;
    return folder / "web";
  }

  // A plain top-level window at `rect`, shown and managed; it records the clicks it gets.
  GtkWidget* game_window(const WindowRect& rect, int* clicks) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "stand-in game");
    gtk_window_move(GTK_WINDOW(window), rect.left, rect.top);
    gtk_window_set_default_size(GTK_WINDOW(window), rect.width, rect.height);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       ++*static_cast<int*>(data);
                       return TRUE;
                     }),
                     clicks);
    gtk_widget_show(window);
    const X11WindowId id = x11_window_of(window);
    // Managed, and in the window manager's own list, which a listing read afresh goes by.
    run_until([&] {
      X11WindowOwners fresh;
      bool listed = false;
      for (const X11TopLevel& top : x11_top_level_windows(fresh)) listed = listed || top.id == id;
      return desktop->window_exists(id) && managed(id) && listed;
    });
    return window;
  }
  bool managed(X11WindowId id) {
    for (const TopLevelWindow& window : desktop->top_level_windows()) {
      if (window.id == id) return true;
    }
    return false;
  }

  static ChildProcess* manager_;
  std::shared_ptr<GtkLoop> loop;
  GtkWidget* main_window = nullptr;
  std::unique_ptr<WebKitBrowserHost> main_page;
  std::unique_ptr<GtkOverlayDesktop> desktop;
  int foreground_changes = 0;
};

ChildProcess* WithWindowManager::manager_ = nullptr;

// The mini-map's GAMESCOPE_EXTERNAL_OVERLAY value; nothing when the window does not carry it.
std::optional<long> external_overlay_mark(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<long> mark;
  if (XGetWindowProperty(display, window, XInternAtom(display, "GAMESCOPE_EXTERNAL_OVERLAY", False),
                         0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1) {
    mark = *reinterpret_cast<long*>(data);
  }
  if (data != nullptr) XFree(data);
  return mark;
}

void click_at(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

TEST_F(WithWindowManager, OtherWindowsAreListedWithProcessAreaAndStateAndTheForegroundIsFollowed) {
  int clicks = 0;
  GtkWidget* game = game_window({50, 60, 640, 400}, &clicks);
  GtkWidget* other = game_window({300, 300, 320, 200}, &clicks);
  const WindowId game_id = x11_window_of(game);
  const WindowId other_id = x11_window_of(other);

  TopLevelWindow listed;
  for (const TopLevelWindow& window : desktop->top_level_windows()) {
    if (window.id == game_id) listed = window;
  }
  ASSERT_EQ(listed.id, game_id);
  EXPECT_EQ(listed.process, static_cast<WindowProcessId>(getpid()));
  EXPECT_TRUE(listed.visible);
  EXPECT_FALSE(listed.minimized);
  WindowRect client;
  ASSERT_TRUE(desktop->client_rect(game_id, client));
  EXPECT_EQ(client.width, 640);
  EXPECT_EQ(client.height, 400);
  // openbox frames its windows: the outer rectangle holds the client area.
  EXPECT_GE(listed.rect.width, client.width);
  EXPECT_LE(listed.rect.top, client.top);
  EXPECT_EQ(desktop->window_process(game_id), static_cast<WindowProcessId>(getpid()));
  // A program in a PID namespace of its own (Proton under Flatpak Steam) names a process of that
  // namespace; the X server still knows the real one.
  {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const long namespaced = 2;
    XChangeProperty(display, game_id, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&namespaced), 1);
    XSync(display, False);
    EXPECT_EQ(desktop->window_process(game_id), static_cast<WindowProcessId>(getpid()));
  }
  // Its class as set (wine names it after the .exe), and who told its process.
  EXPECT_EQ(listed.process_source, WindowProcessSource::system);
  {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    char name[] = "theisleclient-win64-shipping.exe";
    char class_name[] = "TheIsleClient-Win64-Shipping.exe";
    XClassHint hint{name, class_name};
    XSetClassHint(display, game_id, &hint);
    XSync(display, False);
    for (const TopLevelWindow& window : desktop->top_level_windows()) {
      if (window.id == game_id) listed = window;
    }
    EXPECT_EQ(listed.class_names, (std::vector<std::string>{name, class_name}));
  }
  EXPECT_EQ(desktop->process_image_name(getpid()), desktop->process_image_name(getpid()));
  EXPECT_NE(desktop->first_process_named(desktop->process_image_name(getpid())), 0u);
  EXPECT_EQ(desktop->first_process_named("no-such-program.exe"), 0u);
  // This process's windows are Fernwalk's own; no window is nobody's.
  EXPECT_TRUE(desktop->is_own_window(game_id));
  EXPECT_FALSE(desktop->is_own_window(no_window));
  EXPECT_FALSE(desktop->set_foreground_window(no_window));

  // The foreground: asked for, changed, and every change reported.
  desktop->set_foreground_window(game_id);
  ASSERT_TRUE(run_until([&] { return desktop->foreground_window() == game_id; }));
  const int changes = foreground_changes;
  desktop->set_foreground_window(other_id);
  ASSERT_TRUE(run_until([&] { return desktop->foreground_window() == other_id; }));
  EXPECT_TRUE(run_until([&] { return foreground_changes > changes; }));

  gtk_window_set_keep_above(GTK_WINDOW(game), TRUE);
  ASSERT_TRUE(run_until([&] { return desktop->window_topmost(game_id); }));
  gtk_window_iconify(GTK_WINDOW(other));
  ASSERT_TRUE(run_until([&] { return desktop->window_minimized(other_id); }));

  // A dialog's root owner is the window it belongs to.
  GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(game));
  gtk_widget_realize(dialog);
  run_for(50ms);
  EXPECT_EQ(desktop->root_owner(x11_window_of(dialog)), game_id);
  EXPECT_EQ(desktop->root_owner(game_id), game_id);

  gtk_widget_destroy(dialog);
  gtk_widget_destroy(other);
  ASSERT_TRUE(run_until([&] { return !desktop->window_exists(other_id); }));
  gtk_widget_destroy(game);
  EXPECT_EQ(desktop->monitor_of(no_window, MonitorFallback::primary).full.width,
            desktop->primary_monitor().full.width);
  EXPECT_EQ(desktop->primary_monitor().dpi, 96);
}

TEST_F(WithWindowManager, ListedWindowsOwnersAreAskedOnceAndForgottenWithTheWindow) {
  int clicks = 0;
  GtkWidget* first = game_window({10, 10, 200, 100}, &clicks);
  GtkWidget* second = game_window({250, 10, 200, 100}, &clicks);
  const X11WindowId first_id = x11_window_of(first);
  const X11WindowId second_id = x11_window_of(second);
  X11WindowOwners owners;
  const auto listed_owner = [&owners](X11WindowId id) -> std::uint32_t {
    for (const X11TopLevel& window : x11_top_level_windows(owners)) {
      if (window.id == id) return window.pid;
    }
    return 0;
  };
  const auto ours = static_cast<std::uint32_t>(getpid());
  EXPECT_EQ(listed_owner(first_id), ours);
  EXPECT_EQ(owners.known.count(first_id), 1u);
  EXPECT_EQ(owners.known.count(second_id), 1u);

  // A kept owner is what the next read says, without asking the server; one that no longer runs
  // (here: above any process id Linux gives) is asked about again.
  const auto running = static_cast<std::uint32_t>(getppid());
  owners.known[first_id] = running;
  EXPECT_EQ(listed_owner(first_id), running);
  owners.known[first_id] = 0x7ffffff0u;
  EXPECT_EQ(listed_owner(first_id), ours);

  // The window manager takes a destroyed window off its list a moment after the window is gone;
  // the next read after that forgets its owner.
  gtk_widget_destroy(second);
  EXPECT_TRUE(run_until([&] {
    listed_owner(first_id);
    return owners.known.count(second_id) == 0;
  }));
  EXPECT_EQ(owners.known.count(first_id), 1u);
  gtk_widget_destroy(first);
}

TEST_F(WithWindowManager, WithoutTheWindowManagersListTheManagedWindowsAreFoundInTheirFrames) {
  int clicks = 0;
  GtkWidget* game = game_window({40, 50, 400, 300}, &clicks);
  const X11WindowId game_id = x11_window_of(game);
  // A window manager that publishes no list (weston's): the root without _NET_CLIENT_LIST, the
  // game's window still inside openbox's frame. openbox writes the list again at its next change.
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XDeleteProperty(display, DefaultRootWindow(display),
                  XInternAtom(display, "_NET_CLIENT_LIST", False));
  XSync(display, False);
  X11WindowOwners owners;
  const std::vector<X11TopLevel> listed = x11_top_level_windows(owners);
  const auto found = std::find_if(listed.begin(), listed.end(),
                                  [&](const X11TopLevel& window) { return window.id == game_id; });
  ASSERT_NE(found, listed.end());
  EXPECT_EQ(found->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_TRUE(found->visible);
  EXPECT_EQ(found->client.width, 400);
  EXPECT_EQ(found->client.height, 300);
  // The client once, never the frame that holds it.
  Window root = None;
  Window frame = None;
  Window* children = nullptr;
  unsigned count = 0;
  ASSERT_NE(XQueryTree(display, game_id, &root, &frame, &children, &count), 0);
  if (children != nullptr) XFree(children);
  ASSERT_NE(frame, root);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [&](const X11TopLevel& window) { return window.id == game_id; }),
            1);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [&](const X11TopLevel& window) { return window.id == frame; }),
            0);
  gtk_widget_destroy(game);
}

TEST_F(WithWindowManager, TheMiniMapShowsOnlyItsShapesNeverTakesTheFocusAndLetsOtherClicksThrough) {
  int game_clicks = 0;
  GtkWidget* game = game_window({0, 0, 900, 700}, &game_clicks);
  const WindowId game_id = x11_window_of(game);
  // The window manager may take longer than set_foreground_window waits; it gets there.
  desktop->set_foreground_window(game_id);
  ASSERT_TRUE(run_until([&] { return desktop->foreground_window() == game_id; }));

  MinimapWindowFailure failure;
  std::unique_ptr<MinimapWindow> minimap_window = desktop->create_minimap_window(failure);
  ASSERT_NE(minimap_window, nullptr);
  const WindowRect at{200, 150, 460, 300};
  minimap_window->set_shape({{200, 40, 460, 300, 12}});
  minimap_window->show_at(at);
  WindowRect placed;
  const X11WindowId minimap_id = minimap_window->id();
  ASSERT_NE(minimap_id, 0u);
  X11TopLevel seen;
  ASSERT_TRUE(run_until([&] {
    return x11_describe_window(minimap_id, seen) && seen.visible && seen.client.left == at.left &&
           seen.client.top == at.top && seen.client.width == at.width;
  }));
  EXPECT_EQ(seen.outer.width, at.width);  // no frame
  ASSERT_TRUE(minimap_window->screen_rect(placed));
  EXPECT_EQ(placed.left, at.left);
  // Unmanaged: no window manager stacks it below a fullscreen game or moves it.
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display, minimap_id, &attributes));
  EXPECT_TRUE(attributes.override_redirect);
  // Shown, it is the window the Steam Deck's Game Mode draws over the game.
  EXPECT_EQ(external_overlay_mark(display, minimap_id), 1);

  // The server's bounding and input shapes are the rounded rectangle.
  for (int kind : {ShapeBounding, ShapeInput}) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, minimap_id, kind, &count, &ordering);
    cairo_region_t* region = cairo_region_create();
    for (int i = 0; i < count; ++i) {
      const cairo_rectangle_int_t r{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
      cairo_region_union_rectangle(region, &r);
    }
    if (rects != nullptr) XFree(rects);
    EXPECT_TRUE(pixel_in(region, 300, 200)) << kind;
    EXPECT_FALSE(pixel_in(region, 200, 40)) << kind;  // the rounded corner
    EXPECT_FALSE(pixel_in(region, 100, 100)) << kind;
    cairo_region_destroy(region);
  }

  // A click beside the shape reaches the game; a click on it does not, and activates nothing.
  click_at(at.left + 50, at.top + 50);
  ASSERT_TRUE(run_until([&] { return game_clicks == 1; }));
  click_at(at.left + 300, at.top + 150);
  EXPECT_EQ(game_clicks, 1);
  EXPECT_EQ(desktop->foreground_window(), game_id);

  // Shown again (the refresh), it stays where it is and still leaves the focus alone.
  minimap_window->show_at(at);
  run_for(100ms);
  EXPECT_EQ(desktop->foreground_window(), game_id);

  // The game fullscreen and focused, as most players run it: window managers raise it above
  // every managed window, yet the mini-map stays in front of it.
  gtk_window_fullscreen(GTK_WINDOW(game));
  const WindowRect screen = desktop->primary_monitor().full;
  ASSERT_TRUE(run_until([&] {
    return x11_describe_window(game_id, seen) && seen.client.width == screen.width &&
           seen.client.height == screen.height;
  }));
  desktop->set_foreground_window(game_id);
  ASSERT_TRUE(run_until([&] { return desktop->foreground_window() == game_id; }));
  minimap_window->show_at(at);
  run_for(100ms);
  click_at(at.left + 300, at.top + 150);
  click_at(at.left + 50, at.top + 50);
  ASSERT_TRUE(run_until([&] { return game_clicks >= 2; }));
  run_for(200ms);
  EXPECT_EQ(game_clicks, 2) << "a click on the mini-map reached the fullscreen game";
  EXPECT_EQ(desktop->foreground_window(), game_id);

  // No shapes: nothing of it catches a click.
  minimap_window->set_shape({});
  ASSERT_TRUE(run_until([&] {
    if (game_clicks < 3) click_at(at.left + 300, at.top + 150);
    run_for(200ms);
    return game_clicks >= 3;
  }));

  minimap_window->hide();
  ASSERT_TRUE(run_until([&] { return x11_describe_window(minimap_id, seen) && !seen.visible; }));
  EXPECT_EQ(external_overlay_mark(display, minimap_id), std::nullopt);
  minimap_window.reset();
  gtk_widget_destroy(game);
}

TEST_F(WithWindowManager, TheMainWindowBecomesTheInGameViewAndComesBackAsItWas) {
  GtkWindowEvents events;
  GtkMainWindow window(
      loop, [](std::uint32_t, std::uintptr_t) -> std::intptr_t { return 0; }, events);
  window.place({100, 100, 800, 600});
  window.show(false);
  WindowRect rect;
  ASSERT_TRUE(run_until([&] {
    return window.screen_rect(rect) && rect.left == 100 && rect.top == 100 && rect.width == 800;
  })) << rect.left
      << "," << rect.top << " " << rect.width << "x" << rect.height;
  ASSERT_TRUE(window.decorated());
  const GameViewWindow::Placement before = window.placement();
  EXPECT_EQ(before.shown, GameViewWindow::Shown::normal);
  EXPECT_EQ(before.normal.width, 800);
  EXPECT_EQ(before.normal.left, 100);

  // Over a 480 x 320 game: smaller than the desktop window's smallest size.
  window.set_decorated(false);
  window.set_opacity(127);
  const WindowRect game{30, 40, 480, 320};
  window.move_to(game);
  ASSERT_TRUE(run_until([&] {
    return window.screen_rect(rect) && rect.left == game.left && rect.top == game.top &&
           rect.width == game.width && rect.height == game.height;
  })) << rect.left
      << "," << rect.top << " " << rect.width << "x" << rect.height;
  X11TopLevel seen;
  EXPECT_TRUE(run_until([&] {
    return x11_describe_window(window.id(), seen) && seen.keep_above &&
           seen.outer.width == game.width && seen.outer.left == game.left;
  }));
  EXPECT_NEAR(gtk_widget_get_opacity(window.widget()), 127 / 255.0, 0.01);
  // While the view is open the saved placement stays the framed one.
  EXPECT_EQ(window.placement().normal.width, 800);

  window.set_opacity(255);
  window.set_decorated(true);
  window.set_topmost(false);
  window.set_placement(before.normal, GameViewWindow::Show::normal_quietly);
  ASSERT_TRUE(run_until([&] {
    return window.screen_rect(rect) && rect.left == 100 && rect.top == 100 && rect.width == 800 &&
           rect.height == 600;
  })) << rect.left
      << "," << rect.top << " " << rect.width << "x" << rect.height;

  // Hidden with a placement, it comes back there when shown.
  window.set_placement({150, 120, 700, 500}, GameViewWindow::Show::hidden);
  EXPECT_FALSE(window.is_visible());
  // Shown again only once the window system has it hidden: a show that overtakes the hide
  // would leave the window where it was.
  ASSERT_TRUE(run_until([&] { return x11_describe_window(window.id(), seen) && !seen.visible; }));
  window.show(false);
  ASSERT_TRUE(run_until([&] {
    return window.screen_rect(rect) && rect.left == 150 && rect.top == 120 && rect.width == 700;
  })) << rect.left
      << "," << rect.top << " " << rect.width << "x" << rect.height;
}

}  // namespace
}  // namespace fernwalk
