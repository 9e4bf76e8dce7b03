/*
 * Routes the main window's messages and hot keys to the in-game view and the mini-map, which it
 * owns. The two meet in the shared state: the mini-map stays away while the view is open, so the
 * view is settled before the mini-map is looked at.
 */
#include "overlay/in_game.h"

#include <utility>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "foundation/game_view_action.h"

namespace fernwalk {

// Members are built in the order they are declared: tick_ copies the clock before the parameter is
// moved into minimap_, so game_view_ must take tick_. It also needs minimap_ to exist already.
InGame::InGame(AppContext& context, OverlayDesktop& desktop, DesktopWindow& window,
               GameViewWindow& view, BrowserHost* browser, WebPolicy* navigation,
               std::function<std::uint64_t()> tick)
    : context_(context),
      tick_(tick),
      minimap_(context, desktop, navigation, std::move(tick)),
      game_view_(context, desktop, window, view, browser, minimap_, tick_) {}

void InGame::overlay_refresh() {
  game_view_.update_hot_keys();
  game_view_.refresh_game_view();
  minimap_.show_or_hide();
}

void InGame::minimap_toggle() {
  AppState& state = context_.state;
  state.minimap.minimap_hidden_by_key = !state.minimap.minimap_hidden_by_key.load();
  minimap_.show_or_hide();
}

void InGame::game_view_action(std::uintptr_t code) {
  // An unknown code, from another copy of the program perhaps, does nothing.
  switch (static_cast<GameViewAction>(code)) {
    case GameViewAction::Close: game_view_.close_game_view(true); break;
    case GameViewAction::Open: game_view_.open_game_view(); break;
    case GameViewAction::CheckFocus: game_view_.check_game_view_focus(); break;
    case GameViewAction::ApplySettings:
      // Wiping the code lets the new settings be judged afresh; a key that is still taken sets it
      // again in the next call.
      context_.state.game_view.game_view_problem = GameViewProblem::none;
      game_view_.update_hot_keys();
      if (context_.state.game_view.game_view_open.load()) game_view_.place_game_view();
      break;
    case GameViewAction::UpdateHotKeys: game_view_.update_hot_keys(); break;
    default: break;
  }
}

void InGame::hot_key(std::int32_t id) {
  // Esc only closes, so it needs no debounce: a repeat finds the view closed and does nothing.
  if (id == hot_key_escape) {
    game_view_.close_game_view(true);
    return;
  }
  if (id < hot_key_view || id > hot_key_view_control_shift) return;
  // Presses at 1000 and 1100 ms toggle once; without this the second would undo the first.
  if (!debounce_.press(tick_())) return;
  if (context_.state.game_view.game_view_open.load()) {
    game_view_.close_game_view(true);
  } else {
    game_view_.open_game_view();
  }
}

void InGame::close_game_view(bool user_action) { game_view_.close_game_view(user_action); }

bool InGame::take_restore_maximized() { return game_view_.take_restore_maximized(); }

}  // namespace fernwalk
