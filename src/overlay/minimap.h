// The mini-map over the game: a small undecorated window at a corner of the game's monitor that
// shows the companion site's mini-map page with a transparent background. Only the shapes the
// page asks for are visible and take clicks. It is shown by rule, never by the user: while the
// game runs and the player is on a server, not in the game's menus (when the user wants that),
// not while the in-game view is open and not after the mini-map key hid it; a preview shows it
// regardless for a few seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/page_calls.h"
#include "foundation/clock.h"
#include "platform/overlay_desktop.h"
#include "platform/webhost.h"

namespace fernwalk {

struct AppContext;
class WebPolicy;

// site base URL + "app/minimap.html?helper=" + the program version.
std::string minimap_address();

// How the game's window was told from the others.
enum class GameWindowFoundBy { none, system_process, window_process, window_class };

struct GameWindowFound {
  WindowId window = no_window;
  GameWindowFoundBy by = GameWindowFoundBy::none;
};

// The game client's largest visible window: the windows of the first process named like the
// game client, a later one replacing the choice only when its area is strictly larger (so a
// window without area is never chosen). When no window is of that process (its process id given
// in another PID namespace, or not at all), the largest visible window whose class is the game
// client's file name (ignoring case), as wine sets it. none when the game does not run or shows
// no window.
GameWindowFound find_game_window_and_how(OverlayDesktop& desktop);
WindowId find_game_window(OverlayDesktop& desktop);

// The log line saying how the game's window was found ("" for none).
std::string game_window_found_line(GameWindowFoundBy by);

// The mini-map's window, its page and its place. It lives until the process ends: its page's
// bound functions and events refer to it. Window thread only.
class Minimap : public WebViewEvents {
 public:
  // `navigation` is the main page's policy, which the mini-map page follows as well (the site's
  // pages load, other addresses go to the user's browser); null: only the site's pages load.
  // `tick` is the millisecond tick count.
  Minimap(AppContext& context, OverlayDesktop& desktop, WebPolicy* navigation,
          std::function<std::uint64_t()> tick = tick_ms);
  ~Minimap() override;
  Minimap(const Minimap&) = delete;
  Minimap& operator=(const Minimap&) = delete;

  // The game's window (find_game_window); the log says how it was recognised, once, and again
  // whenever that changes.
  WindowId game_window();

  // Decides whether the mini-map is shown now; makes the window and its page the first time it
  // is; shows it at its place (re-asserting place and stacking on every call), with a new shape
  // and "layout" message when the corner, size or DPI changed; or hides it.
  void show_or_hide();

  // fernShape: `arguments` is the call's argument array, whose first element lists the shapes.
  // {"ok":true}, or the error "not allowed" (another page) or "bad" (malformed).
  std::string fern_shape(std::string_view arguments);

  // The window, when it has been made.
  MinimapWindow* window() const { return window_.get(); }

  // WebViewEvents of the mini-map page.
  bool navigation_starting(const NavigationStart& navigation) override;
  void new_window_requested(const std::string& address) override;
  void content_loading() override;
  void navigation_completed(const NavigationEnd& end) override;
  PermissionState permission_requested(const std::string& address, PermissionKind kind) override;
  void process_failed(std::int32_t kind) override;
  // The web view, made after its window, failed after all: the window goes and the next showing
  // makes both again.
  void web_view_failed(const std::string& reason) override;

 private:
  bool show_wanted();
  bool create_window();
  // The window and its page go; the next showing makes them again.
  void drop_window();
  void show();
  void hide();

  AppContext& context_;
  OverlayDesktop& desktop_;
  WebPolicy* navigation_;
  std::function<std::uint64_t()> tick_;
  std::unique_ptr<MinimapWindow> window_;
  // The page's bound functions; made with the window, gone before it.
  std::unique_ptr<PageCalls> calls_;
  bool creating_ = false;
  // What the window's shape and the page's last layout were made for.
  GameWindowFoundBy game_found_by_said_ = GameWindowFoundBy::none;
  std::int32_t last_corner_ = -1;
  std::int32_t last_size_ = 0;
  std::int32_t last_dpi_ = 96;
};

}  // namespace fernwalk
