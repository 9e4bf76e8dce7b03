/*
 * Turns the program's main window into a layer over the game and back again, and holds the hot
 * keys that go with it. Opening records the window's state in saved_, sets the shared
 * game_view_open flag, then restyles, places and focuses the window; closing restores from saved_
 * and clears the flag. While the view is open, a refresh closes it if the game has gone or another
 * program came to the front, and otherwise places it again. The focus, place and key checks report
 * to the page through one shared problem code, so clear_problem removes a code only if it is the
 * one named.
 */
#include "overlay/game_view.h"

#include <mutex>
#include <string>
#include <utility>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "foundation/ascii_case.h"
#include "foundation/diagnostic_log.h"
#include "foundation/processes.h"
#include "foundation/settings.h"
#include "overlay/in_game_keys.h"
#include "overlay/minimap.h"
#include "platform/desktop.h"
#include "platform/webhost.h"
#include "tracking/game_process.h"
#include "tracking/session.h"

namespace fernwalk {

namespace {

// Left 10, top 20, width 800 and height 600 give "10,20 800x600" for the log.
std::string rect_text(const WindowRect& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
         std::to_string(rect.width) + "x" + std::to_string(rect.height);
}

}  // namespace

GameView::GameView(AppContext& context, OverlayDesktop& desktop, DesktopWindow& window,
                   GameViewWindow& view, BrowserHost* browser, Minimap& minimap,
                   std::function<std::uint64_t()> tick)
    : context_(context),
      desktop_(desktop),
      window_(window),
      view_(view),
      browser_(browser),
      minimap_(minimap),
      tick_(std::move(tick)) {}

// A second run while open would overwrite saved_ with the overlay's own style and place, and
// nothing could be restored; hence the first check. The order matters: record, set the flag,
// restyle, place, show, ask for the focus, and last decide the hot keys and the mini-map, which
// depend on the state reached by then.
void GameView::open_game_view() {
  AppState& state = context_.state;
  if (state.game_view.game_view_open.load() || state.exiting.load()) return;

  // A game window that is gone or minimised counts as no game: the view then covers a monitor, and
  // closing has no game window to hand the focus to.
  WindowId game = no_window;
  if (state.tracker.gameRunning.load()) {
    const WindowId found = minimap_.game_window();
    if (found != no_window && desktop_.window_exists(found) && !desktop_.window_minimized(found)) {
      game = found;
    }
  }
  saved_.game = game;
  saved_.visible = window_.is_visible();
  // Read before a minimised window is restored below. Read after it, the window would come back as
  // a normal one on closing.
  saved_.placement = view_.placement();
  saved_.decorated = view_.decorated();
  // Out of the task bar without being activated: the view takes the front itself below.
  if (window_.is_minimized()) {
    view_.set_placement(saved_.placement.normal, GameViewWindow::Show::normal_quietly);
  }
  // The player's own zoom (Ctrl + wheel) is the one to give back.
  saved_.zoom = browser_ != nullptr ? browser_->zoom().value_or(zoom_) : zoom_;

  saved_.front_before = desktop_.foreground_window();
  // The empty rectangle makes place_game_view see a new target, which starts the grace time afresh
  // for this opening.
  saved_.asked = WindowRect{};
  const bool was_in_front = saved_.front_before == view_.id();
  // Set before the hot keys and the mini-map are looked at, so that both are decided for an open
  // view. The mini-map stays hidden while this is true, unless a preview is running.
  state.game_view.game_view_open = true;
  // Restyling a window in the background would flash its frame over the game first.
  if (!was_in_front) window_.hide();
  view_.set_decorated(false);
  window_.set_topmost(true);
  place_game_view();

  window_.show(true);
  // The focus is asked for, not assumed: whether it came is read back below, and a late arrival is
  // noticed by check_game_view_focus.
  desktop_.set_foreground_window(view_.id());
  if (browser_ != nullptr) browser_->focus();
  update_hot_keys();
  minimap_.show_or_hide();

  // Where it was asked to go: the window manager's answer may still be on its way.
  std::string line = "In-game view opened, " + std::to_string(saved_.asked.width) + "x" +
                     std::to_string(saved_.asked.height) +
                     (game != no_window ? " over the game" : " without the game");
  saved_.focus_arrived = desktop_.foreground_window() == view_.id();
  if (saved_.focus_arrived) {
    clear_problem(GameViewProblem::focus_refused);
  } else {
    // The page tells the player to click the view; a key already taken says more and stays.
    GameViewProblem none = GameViewProblem::none;
    state.game_view.game_view_problem.compare_exchange_strong(none, GameViewProblem::focus_refused);
    line += ", but " + std::string(desktop_.focus_keeper_name()) + " did not give it the focus";
  }
  write_log(line);
}

// Runs at opening, at each refresh of an open view and after a settings change, so a game window
// that moves or changes size is followed. It works from saved_ and so needs the view to be open.
void GameView::place_game_view() {
  WindowRect target;
  const WindowId game = saved_.game;
  // A client area below 480 x 320 is not used: a game window of 400 x 300 gives the whole monitor
  // it is on. Without a game it is the monitor the view itself is on.
  if (game == no_window || !desktop_.client_rect(game, target) ||
      target.width < game_view_min_game_width || target.height < game_view_min_game_height) {
    target =
        desktop_.monitor_of(game != no_window ? game : view_.id(), MonitorFallback::nearest).full;
  }
  std::int32_t opacity = 100;
  std::int32_t scale = 100;
  {
    LockGuard lock(context_.state.state_lock);
    opacity = context_.settings.GameViewOpacity;
    scale = context_.settings.GameViewScale;
  }
  // Percent becomes an alpha value by integer division: 80 gives 80 * 255 / 100 = 204, and 100 or
  // more gives 255.
  view_.set_opacity(opacity <= 99 ? static_cast<std::uint8_t>(opacity * 255 / 100) : 255);
  const std::uint64_t now = tick_();
  // The clock restarts when the target changes, not at each call. A view asked to move at 10000 ms
  // and still elsewhere is reported from 15000 ms on; a game window that moves in between starts a
  // new 5000 ms.
  if (target != saved_.asked) {
    saved_.asked = target;
    saved_.asked_at = now;
  }
  WindowRect current;
  const bool known = window_.screen_rect(current);
  if (known && current == target) {
    clear_problem(GameViewProblem::place_refused);
  } else {
    // The move is asked for again at each call until the window is there. An unknown position
    // proves no refusal, so nothing is reported for it.
    view_.move_to(target);
    if (known && now - saved_.asked_at >= game_view_place_grace_ms) note_place_refused(current);
  }
  // The DPI is read after the move because it can differ from one monitor to the next. A zoom the
  // player set by hand lasts until the next call.
  zoom_ = game_view_zoom(target.width, target.height, view_.dpi(), scale);
  if (browser_ != nullptr) browser_->set_zoom(zoom_);
}

// Restores the window from saved_, then settles who is in front. With `user_action` that is the
// game, or without one the main window if it was visible before; otherwise the window that came to
// the front keeps its place. Closing twice does nothing the second time, so several events may ask
// for it.
void GameView::close_game_view(bool user_action) {
  AppState& state = context_.state;
  if (!state.game_view.game_view_open.load()) return;

  const WindowId game = saved_.game;
  // Read before anything moves: hiding the view can change the answer, and the last branch below
  // needs the window that was in front at the start.
  const WindowId foreground = desktop_.foreground_window();
  bool topmost_setting = false;
  {
    LockGuard lock(state.state_lock);
    topmost_setting = context_.settings.AlwaysOnTop;
  }
  bool game_focused = false;
  // Asked while the view is still shown, before hiding it leaves the choice of the next front
  // window to the window system. `game_focused` says that the request was made, not that it was
  // granted; hand_focus_to checks and asks again after the window is restored.
  if (user_action && game != no_window && desktop_.window_exists(game)) {
    desktop_.set_foreground_window(game);
    game_focused = true;
  }

  // Hidden first, so that the returning frame, full opacity and new stacking are not seen changing
  // over the game.
  window_.hide();
  view_.set_decorated(saved_.decorated);
  view_.set_opacity(255);
  window_.set_topmost(topmost_setting);
  // A recorded zoom of zero or less cannot be given back and becomes 1.0.
  zoom_ = saved_.zoom > 0 ? saved_.zoom : 1.0;
  if (browser_ != nullptr) browser_->set_zoom(zoom_);

  using Shown = GameViewWindow::Shown;
  using Show = GameViewWindow::Show;
  Show show = Show::normal_quietly;
  if (!saved_.visible) {
    // Hidden in the tray it stays; showing it from there brings back its maximised state.
    restore_maximized_ = saved_.placement.shown == Shown::maximized;
    show = Show::hidden;
  } else {
    // Drops a flag left by an earlier close and not yet taken, which would otherwise maximise a
    // window that was visible this time.
    restore_maximized_ = false;
    if (saved_.placement.shown == Shown::minimized) show = Show::minimized_quietly;
    if (saved_.placement.shown == Shown::maximized) show = Show::maximized;
  }
  view_.set_placement(saved_.placement.normal, show);
  // Cleared before the hot keys and the mini-map are looked at below: still set, it would have the
  // keys chosen for an open view and keep the mini-map hidden.
  state.game_view.game_view_open = false;
  saved_.game = no_window;

  if (game_focused) {
    hand_focus_to(game, topmost_setting);
    write_log("In-game view closed");
  } else if (user_action) {
    if (saved_.visible && !window_.is_minimized()) desktop_.set_foreground_window(view_.id());
    write_log("In-game view closed");
  } else {
    // The restored main window goes behind the window the user turned to, so that it does not
    // cover it.
    if (foreground != no_window && foreground != view_.id()) {
      hand_focus_to(foreground, topmost_setting);
    }
    write_log("In-game view closed: another window came to the front");
  }
  update_hot_keys();
  minimap_.show_or_hide();
}

// If either window is topmost the stacking is left alone. The focus is asked for when `front` does
// not have it yet, which also covers an earlier request that was not granted.
void GameView::hand_focus_to(WindowId front, bool topmost_setting) {
  if (!desktop_.window_topmost(front) && !topmost_setting) view_.place_behind(front);
  if (desktop_.foreground_window() != front) desktop_.set_foreground_window(front);
}

void GameView::check_game_view_focus() {
  if (!context_.state.game_view.game_view_open.load()) return;
  const WindowId foreground = desktop_.foreground_window();
  if (foreground == no_window) return;
  // A dialog owned by the main window counts as the view itself: it neither closes the view nor
  // leaves focus_refused standing.
  if (foreground == view_.id() || desktop_.root_owner(foreground) == view_.id()) {
    saved_.focus_arrived = true;
    clear_problem(GameViewProblem::focus_refused);
    return;
  }
  // Opened over the game with the focus still on its way, the view stays although the game is in
  // front. Once the view has been in front, the same game window coming forward closes it.
  if (!saved_.focus_arrived && foreground == saved_.front_before) return;
  // The page's own drop-down lists and prompts are part of the view.
  if (desktop_.is_own_window(foreground)) return;
  close_game_view(false);
}

void GameView::refresh_game_view() {
  AppState& state = context_.state;
  if (!state.game_view.game_view_open.load()) return;
  const WindowId game = saved_.game;
  if (game != no_window && (!state.tracker.gameRunning.load() || !desktop_.window_exists(game) ||
                            desktop_.window_minimized(game))) {
    // Passing true here would ask for the focus on behalf of a game window that may just have been
    // minimised by the player.
    close_game_view(false);
    return;
  }
  check_game_view_focus();
  // The focus check may have closed the view. Placing it then would stretch the restored main
  // window over a whole monitor, because saved_.game is already cleared.
  if (state.game_view.game_view_open.load()) place_game_view();
}

// The id that matched once is remembered, so the image name is not looked up again while that
// process stays in front. A restarted game with a new id is looked up afresh. Process 0 and this
// program's own windows do not count as the game.
bool GameView::game_in_front(WindowId foreground) {
  const WindowProcessId process = desktop_.window_process(foreground);
  if (process == 0 || process == current_process_id()) return false;
  if (process == known_game_process_) return true;
  if (!equals_ignore_case(desktop_.process_image_name(process), game_client_image)) return false;
  known_game_process_ = process;
  return true;
}

// Gathers the scene, lets wanted_hot_keys decide and changes what differs from registered_key_ and
// escape_registered_, so repeated calls with the same outcome register nothing twice.
void GameView::update_hot_keys() {
  AppState& state = context_.state;
  HotKeyScene scene;
  {
    LockGuard lock(state.state_lock);
    scene.key = context_.settings.GameViewKey;
    scene.menu_open = context_.session.menuOpen;
  }
  scene.exiting = state.exiting.load();
  const WindowId foreground = desktop_.foreground_window();
  // Comes before the early return, because a missing foreground window is the very case it
  // reports.
  note_keys_seen(foreground);
  // Without a foreground window (a moment between two) nothing can be told: keep what is held.
  if (foreground == no_window && !scene.exiting) return;
  scene.view_open = state.game_view.game_view_open.load();
  scene.view_in_front = foreground == view_.id();
  scene.page_takes_esc = state.page.page_ready.load() && !state.page.offline_shown.load();
  // Only worth a look at the process when the answer can matter.
  if (!scene.view_open && scene.key != 0 && !(is_typing_key(scene.key) && scene.menu_open)) {
    scene.game_in_front = game_in_front(foreground);
  }
  const HotKeyWish wish = wanted_hot_keys(scene);

  std::uint32_t error = 0;
  if (wish.escape != escape_registered_) {
    if (wish.escape) {
      desktop_.register_hot_key(hot_key_escape, virtual_key_escape, hot_key_no_repeat, error);
    } else {
      desktop_.unregister_hot_key(hot_key_escape);
    }
    escape_registered_ = wish.escape;
  }
  if (wish.key == registered_key_) return;
  // The four ids are let go before a new key is taken, since they still belong to the old one.
  // registered_key_ then stays 0 until the plain key is held, which is what makes a failed attempt
  // run again at the next call.
  if (registered_key_ != 0) {
    for (std::int32_t id = hot_key_view; id <= hot_key_view_control_shift; ++id) {
      desktop_.unregister_hot_key(id);
    }
    registered_key_ = 0;
  }
  if (wish.key == 0) return;
  if (!desktop_.register_hot_key(hot_key_view, wish.key, hot_key_no_repeat, error)) {
    // Said once until it clears; tried again at every call.
    if (state.game_view.game_view_problem.exchange(GameViewProblem::key_taken) !=
        GameViewProblem::key_taken) {
      write_log("The in-game key is used by another program, error " + std::to_string(error));
    }
    return;
  }
  // Ids 41 to 43 let a press toggle the view while Shift, Ctrl or both are held down. The plain
  // key above decides whether the key counts as taken.
  desktop_.register_hot_key(hot_key_view_shift, wish.key, hot_key_no_repeat | hot_key_shift, error);
  desktop_.register_hot_key(hot_key_view_control, wish.key, hot_key_no_repeat | hot_key_control,
                            error);
  desktop_.register_hot_key(hot_key_view_control_shift, wish.key,
                            hot_key_no_repeat | hot_key_control | hot_key_shift, error);
  clear_problem(GameViewProblem::key_taken);
  registered_key_ = wish.key;
}

// Runs at every placing past the grace time, so the page's code returns after something else
// cleared it, while the log line is written once in the object's life.
void GameView::note_place_refused(const WindowRect& current) {
  // A refused focus (until it comes) or a taken key says more.
  GameViewProblem none = GameViewProblem::none;
  context_.state.game_view.game_view_problem.compare_exchange_strong(
      none, GameViewProblem::place_refused);
  // Said the first time only: a desktop that places windows itself does so at every opening.
  if (place_refusal_logged_) return;
  place_refusal_logged_ = true;
  write_log("The in-game view is not over the game: " + std::string(desktop_.focus_keeper_name()) +
            " keeps it at " + rect_text(current) + ", not at " + rect_text(saved_.asked));
}

// A failed exchange writes the code it found into `problem`; that is a by-value copy, so the
// caller's value is untouched.
void GameView::clear_problem(GameViewProblem problem) {
  context_.state.game_view.game_view_problem.compare_exchange_strong(problem,
                                                                     GameViewProblem::none);
}

// Where keys follow the focus, no known foreground window means that keys go elsewhere. On other
// desktops they count as seen whatever is in front.
void GameView::note_keys_seen(WindowId foreground) {
  const bool seen = foreground != no_window || !desktop_.keys_follow_focus();
  const bool was_seen = context_.state.game_view.keys_seen.exchange(seen);
  // The change from seen to hidden is what gets logged, not each call made while hidden.
  if (seen || !was_seen || keys_hidden_logged_) return;
  // Once: a player who switches between the game and such a window would fill the log.
  keys_hidden_logged_ = true;
  write_log(
      "Keys are hidden from Fernwalk while a window outside XWayland has the focus: the in-game "
      "key, the mini-map key and push-to-talk work while the game or another X11 window is in "
      "front");
}

// Reading clears the flag, so one close leads to at most one maximising.
bool GameView::take_restore_maximized() {
  const bool maximized = restore_maximized_;
  restore_maximized_ = false;
  return maximized;
}

}  // namespace fernwalk
