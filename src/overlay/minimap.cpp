/*
 * Decides when the mini-map is visible, makes its window the first time it is wanted, and keeps
 * its place, shape and layout up to date. show_or_hide is the entry point: it weighs settings,
 * session and game state, then creates, shows or hides. Events from the web view do not reload a
 * broken page themselves; they set minimap_reload in the shared state, and the next showing acts
 * on it. The window and its page survive hiding, and are destroyed early only when the web view
 * fails.
 */
#include "overlay/minimap.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "bridge/page_functions.h"
#include "bridge/page_push.h"
#include "bridge/replies.h"
#include "foundation/ascii_case.h"
#include "foundation/diagnostic_log.h"
#include "foundation/json.h"
#include "foundation/program_info.h"
#include "foundation/settings.h"
#include "overlay/minimap_geometry.h"
#include "shell/web_policy.h"
#include "tracking/game_process.h"
#include "tracking/session.h"

namespace fernwalk {

std::string minimap_address() {
  return std::string(site_base_url) + "app/minimap.html?helper=" + program_version;
}

// Looks for a window of the game's process first and falls back to the window class. Without a
// running game process neither is tried, so a window that merely has the class name is not taken
// for the game.
GameWindowFound find_game_window_and_how(OverlayDesktop& desktop) {
  const WindowProcessId game = desktop.first_process_named(game_client_image);
  if (game == 0) return {};
  const std::vector<TopLevelWindow> windows = desktop.top_level_windows();
  // Picks the visible match with the largest area: of 200 x 100 (20000) and 1280 x 720 (921600)
  // the second wins. A window without area is never chosen, and of two equal ones the first stays.
  // The pointer returned points into `windows`, which must outlive it. The width is widened first
  // so that the product is computed in 64 bits.
  const auto largest = [&windows](const auto& matches) {
    const TopLevelWindow* chosen = nullptr;
    std::int64_t chosen_area = 0;
    for (const TopLevelWindow& window : windows) {
      if (!window.visible || !matches(window)) continue;
      const std::int64_t area = static_cast<std::int64_t>(window.rect.width) * window.rect.height;
      if (area > chosen_area) {
        chosen = &window;
        chosen_area = area;
      }
    }
    return chosen;
  };
  if (const TopLevelWindow* found =
          largest([game](const TopLevelWindow& window) { return window.process == game; })) {
    return {found->id, found->process_source == WindowProcessSource::window
                           ? GameWindowFoundBy::window_process
                           : GameWindowFoundBy::system_process};
  }
  // Reached when no visible window with an area carries the game's process id.
  if (const TopLevelWindow* found = largest([](const TopLevelWindow& window) {
        for (const std::string& name : window.class_names) {
          if (equals_ignore_case(name, game_client_image)) return true;
        }
        return false;
      })) {
    return {found->id, GameWindowFoundBy::window_class};
  }
  return {};
}

WindowId find_game_window(OverlayDesktop& desktop) {
  return find_game_window_and_how(desktop).window;
}

// `none` gives an empty line; game_window does not log in that case.
std::string game_window_found_line(GameWindowFoundBy by) {
  switch (by) {
    case GameWindowFoundBy::system_process:
      return "The game's window was recognised by its process, as the window system knows it";
    case GameWindowFoundBy::window_process:
      return "The game's window was recognised by the process id it gives itself";
    case GameWindowFoundBy::window_class:
      return "The game's window was recognised by its window class: no process id names it";
    case GameWindowFoundBy::none: break;
  }
  return {};
}

// `navigation` may be null; the navigation handlers below then use rules of their own.
Minimap::Minimap(AppContext& context, OverlayDesktop& desktop, WebPolicy* navigation,
                 std::function<std::uint64_t()> tick)
    : context_(context), desktop_(desktop), navigation_(navigation), tick_(std::move(tick)) {}

Minimap::~Minimap() {
  if (window_ && context_.state.windows.minimap_web_view.load() == &window_->browser()) {
    context_.state.windows.minimap_web_view = nullptr;
  }
}

// Logs how the window was recognised when that differs from the last way logged. Losing the game
// does not reset it, so finding it again in the same way adds no line.
WindowId Minimap::game_window() {
  const GameWindowFound found = find_game_window_and_how(desktop_);
  if (found.by != GameWindowFoundBy::none && found.by != game_found_by_said_) {
    write_log(game_window_found_line(found.by));
    game_found_by_said_ = found.by;
  }
  return found.window;
}

void Minimap::show_or_hide() {
  bool show = show_wanted();
  // creating_ stops a call that arrives while the window is still being made from making a second
  // one. After a failure window_ stays empty, and the next call that wants the mini-map tries
  // again.
  if (show && !window_) show = !creating_ && create_window();
  if (!window_) return;
  if (show) {
    this->show();
  } else {
    hide();
  }
}

// Exiting outranks everything, and a running preview outranks the settings and the game: with
// preview_until at 5000 the mini-map shows at 4999 ms even if switched off, and from 5000 ms the
// usual conditions decide.
bool Minimap::show_wanted() {
  AppState& state = context_.state;
  const std::uint64_t now = tick_();
  const std::uint64_t preview_until = state.minimap.preview_until.load();
  if (state.exiting.load()) return false;
  if (now < preview_until) return true;

  bool on_server = false;
  bool wrong_build = false;
  bool hidden_in_menu = false;
  bool enabled = false;
  {
    // The settings and session values are copied together under the lock, so that the decision
    // rests on one consistent moment.
    LockGuard lock(state.state_lock);
    enabled = context_.settings.OverlayEnabled.load();
    on_server = context_.session.connected;
    wrong_build = state.tracker.otherBuildRunning || is_legacy_engine(context_.session);
    hidden_in_menu = context_.settings.OverlayHideInMenus && context_.session.menuOpen;
  }
  return enabled && state.tracker.gameRunning.load() && !hidden_in_menu && on_server &&
         !wrong_build && !state.game_view.game_view_open.load() &&
         !state.minimap.minimap_hidden_by_key.load();
}

// Each way out resets creating_, or no later call could make a window. On failure the reason goes
// to the page's problem code and to the log.
bool Minimap::create_window() {
  AppState& state = context_.state;
  creating_ = true;
  MinimapWindowFailure failure;
  std::unique_ptr<MinimapWindow> made = desktop_.create_minimap_window(failure);
  if (!made) {
    if (failure.kind == MinimapWindowFailure::Kind::window) {
      state.minimap.minimap_problem = MinimapProblem::no_window;
      write_log("Mini-map window could not be made: " + std::to_string(failure.system_error));
    } else {
      state.minimap.minimap_problem = MinimapProblem::no_web_view;
      write_log("Mini-map web view failed: " + failure.text);
    }
    creating_ = false;
    return false;
  }
  window_ = std::move(made);
  BrowserHost& page = window_->browser();
  // Events and calls are connected before navigate, so that the first load is reported here and
  // the page finds its functions when it starts.
  page.set_events(*this);
  calls_ = std::make_unique<PageCalls>(page);
  calls_->bind("fernHello", [this](std::string_view) { return fern_hello_minimap(context_); });
  calls_->bind("fernOverlayLayout",
               [this](std::string_view) { return fern_overlay_layout(context_); });
  calls_->bind("fernShape", [this](std::string_view arguments) { return fern_shape(arguments); });
  // Publishes the web view to other threads; drop_window must take it back before the window is
  // destroyed.
  state.windows.minimap_web_view = &page;
  page.navigate(minimap_address());
  write_log("Mini-map created");
  creating_ = false;
  return true;
}

void Minimap::drop_window() {
  AppState& state = context_.state;
  if (!window_) return;
  {
    // The tracker hands the mini-map's batches to this web view under the lock; once the handle
    // is cleared under it, no thread can still be on its way into the host destroyed below.
    LockGuard lock(state.state_lock);
    // The handle is cleared if it still names this window's web view; another one would be left
    // alone.
    if (state.windows.minimap_web_view.load() == &window_->browser()) {
      state.windows.minimap_web_view = nullptr;
    }
  }
  state.minimap.minimap_shown = false;
  state.minimap.minimap_ready = false;
  // The calls are bound to the window's web view, so they go before it.
  calls_.reset();
  window_.reset();
  // A window made again starts from no shape and no layout.
  last_corner_ = -1;
}

void Minimap::web_view_failed(const std::string& reason) {
  // Whether the failure comes at once or after the window was made and shown: the window would
  // otherwise stay in the game's corner, invisible, taking clicks in its first shape.
  context_.state.minimap.minimap_problem = MinimapProblem::no_web_view;
  write_log("Mini-map web view failed: " + reason);
  // With window_ empty, the next show_or_hide that wants the mini-map makes a new window and loads
  // the page again.
  drop_window();
}

// Needs window_, which show_or_hide makes sure of. It runs again while the mini-map is already
// visible, so the steps meant for a first showing or a changed geometry are guarded below.
void Minimap::show() {
  AppState& state = context_.state;
  BrowserHost& page = window_->browser();
  // Takes the request and clears it in one step, so one failure leads to one reload; a new failure
  // sets it again.
  if (state.minimap.minimap_reload.exchange(false)) page.navigate(minimap_address());

  const WindowId game = game_window();
  const MonitorInfo monitor = game != no_window
                                  ? desktop_.monitor_of(game, MonitorFallback::primary)
                                  : desktop_.primary_monitor();
  // A monitor that reports no DPI is treated as having 96.
  const std::int32_t dpi = monitor.dpi > 0 ? monitor.dpi : 96;
  std::int32_t corner = 0;
  std::int32_t size = 0;
  std::string layout;
  {
    LockGuard lock(state.state_lock);
    corner = context_.settings.OverlayCorner;
    size = context_.settings.OverlaySize;
    // Built under the lock because it reads the settings, but posted later, once the lock is
    // released.
    layout = layout_message(context_.settings);
  }
  // "setOverlay" asks for a fresh shape and layout even when nothing it measures changed.
  if (state.minimap.minimap_geometry_stale.exchange(false)) last_corner_ = -1;
  const MinimapPlacement placement = minimap_placement(monitor.full, dpi, corner, size);
  // A last_corner_ of -1, set for a new window or a stale geometry, differs from the corner in the
  // settings and so forces a new shape and layout.
  const bool changed = corner != last_corner_ || size != last_size_ || dpi != last_dpi_;
  last_corner_ = corner;
  last_size_ = size;
  last_dpi_ = dpi;

  // The page replaces this shape with its own once it has drawn.
  if (changed) window_->set_shape({placement.map});
  // Done at every call, so the mini-map follows the game to another monitor even when corner, size
  // and DPI stay the same.
  window_->show_at(placement.window);
  // The exchange tells a first showing from a repeated one: the layout is posted again on a
  // change, while the log line and minimap_just_shown belong to the first showing.
  const bool was_shown = state.minimap.minimap_shown.exchange(true);
  if (!was_shown || changed) post_to_minimap(state, {layout});
  page.set_visible(true);
  if (!was_shown) {
    state.minimap.minimap_just_shown = true;
    write_log("Mini-map shown");
  }
}

// Keeps the window and its loaded page, so that showing it again needs no new load.
void Minimap::hide() {
  AppState& state = context_.state;
  if (!state.minimap.minimap_shown.load()) return;
  write_log("Mini-map hidden");
  window_->hide();
  window_->browser().set_visible(false);
  state.minimap.minimap_shown = false;
}

// Lets the page cut the window to what it has drawn. The arguments must be an array whose first
// item is an array: "[[]]" passes this check, while "[]" and "{}" are answered with "bad".
std::string Minimap::fern_shape(std::string_view arguments) {
  if (!minimap_on_site(context_.state)) return reply_error("not allowed");
  JsonValue call;
  if (!parse_json(arguments, call) || call.kind != JsonKind::Array || call.items.empty() ||
      call.items[0].kind != JsonKind::Array) {
    return reply_error("bad");
  }
  if (!window_) return reply_ok();
  WindowRect rect;
  // An unreadable size becomes 0 x 0. The DPI is the one show() last placed the window with, not a
  // fresh reading.
  if (!window_->screen_rect(rect)) rect = WindowRect{};
  window_->set_shape(minimap_shapes(call.items[0], rect.width, rect.height, last_dpi_));
  return reply_ok();
}

// Without a policy, frames inside the page may go anywhere, but the page itself must stay on the
// site.
bool Minimap::navigation_starting(const NavigationStart& navigation) {
  if (navigation_ != nullptr) return navigation_->navigation_starting(navigation);
  return !navigation.top_frame || address_on_site(navigation.address, site_base_url);
}

// Without a policy the request is dropped and nothing opens.
void Minimap::new_window_requested(const std::string& address) {
  if (navigation_ != nullptr) navigation_->new_window_requested(address);
}

// Once new content starts to load, the readiness of the page before it no longer holds.
void Minimap::content_loading() { context_.state.minimap.minimap_ready = false; }

void Minimap::navigation_completed(const NavigationEnd& end) {
  AppState& state = context_.state;
  if (end.success) {
    // A success also cancels a reload still waiting, which would load a working page a second
    // time.
    state.minimap.minimap_reload = false;
    state.minimap.minimap_problem = MinimapProblem::none;
    return;
  }
  // Dropped for a newer load of the page, which reports for itself; asking for yet another
  // would drop that one in turn.
  if (end.superseded) return;
  // Marked here and carried out by show(), so that a page that keeps failing is not loaded in a
  // tight loop.
  state.minimap.minimap_reload = true;
  state.minimap.minimap_problem = MinimapProblem::page_not_loaded;
  write_log("Mini-map page did not load");
}

// The mini-map never asks the user anything: it cannot take the focus to answer.
PermissionState Minimap::permission_requested(const std::string&, PermissionKind) {
  return PermissionState::deny;
}

// A web process that died leaves the page blank and deaf: it is loaded again at the next
// showing, as after a failed load. A page that is only slow to answer is left to recover.
void Minimap::process_failed(std::int32_t kind) {
  if (kind == process_failed_render_unresponsive) return;
  AppState& state = context_.state;
  state.minimap.minimap_ready = false;
  state.minimap.minimap_reload = true;
  state.minimap.minimap_problem = MinimapProblem::page_not_loaded;
  write_log("Mini-map web process failed, kind " + std::to_string(kind));
}

}  // namespace fernwalk
