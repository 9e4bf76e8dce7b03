// The mini-map and the in-game view together, as the main window reaches them: its app messages
// (WM_OVERLAY_REFRESH, WM_MINIMAP_TOGGLE, WM_GAME_VIEW), its hot keys and the closing of the view
// before the window is shown, closed or the program exits.
//
// A windowed program makes one after its main window and web view, hands it to
// MainWindow::set_in_game, routes the overlay desktop's events to the main window (hot_key to
// MainWindow::hot_key, foreground_changed to MainWindow::foreground_changed) and lets the exit
// close the view through close_game_view(true).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/clock.h"
#include "foundation/window_messages.h"
#include "overlay/game_view.h"
#include "overlay/in_game_keys.h"
#include "overlay/minimap.h"
#include "shell/main_window.h"

namespace fernwalk {

// Window thread only; lives as long as the main window.
class InGame : public InGameActions {
 public:
  // `navigation` is the main page's policy, which the mini-map page follows too; `tick` the
  // millisecond tick count (previews, the hot key's debounce).
  InGame(AppContext& context, OverlayDesktop& desktop, DesktopWindow& window, GameViewWindow& view,
         BrowserHost* browser, WebPolicy* navigation,
         std::function<std::uint64_t()> tick = tick_ms);

  Minimap& minimap() { return minimap_; }
  GameView& game_view() { return game_view_; }

  void overlay_refresh() override;
  void minimap_toggle() override;
  void game_view_action(std::uintptr_t code) override;
  void hot_key(std::int32_t id) override;
  void close_game_view(bool user_action) override;
  bool take_restore_maximized() override;

 private:
  AppContext& context_;
  std::function<std::uint64_t()> tick_;
  Minimap minimap_;
  GameView game_view_;
  HotKeyDebounce debounce_;
};

}  // namespace fernwalk
