// The in-game view: the main window, page and all, made an undecorated topmost layer over the
// game's drawing area (or its whole monitor), with the chosen opacity and a zoom that fits the
// page to it. Closing it gives the window back its frame, place, visibility, stacking and zoom,
// and, when the user closed it, gives the keyboard focus back to the game. Its hot key is held
// only while a press can mean a toggle, so that it never takes a key the player types.
#pragma once

#include <cstdint>
#include <functional>

#include "bridge/overlay_status.h"
#include "platform/overlay_desktop.h"

namespace fernwalk {

struct AppContext;
class BrowserHost;
class DesktopWindow;
class Minimap;

inline constexpr std::int32_t game_view_min_game_width = 480;
inline constexpr std::int32_t game_view_min_game_height = 320;
// How long a window manager may take to carry out the view's move before the page is told that
// it did not (one that paints in software on a busy machine takes seconds).
inline constexpr std::uint64_t game_view_place_grace_ms = 5000;

// Window thread only. Lives as long as the main window.
class GameView {
 public:
  // `window` and `view` are the main window's two faces; `browser` its web view (null in a
  // program without one). The mini-map is looked at again whenever the view opens or closes.
  // `tick` counts milliseconds.
  GameView(AppContext& context, OverlayDesktop& desktop, DesktopWindow& window,
           GameViewWindow& view, BrowserHost* browser, Minimap& minimap,
           std::function<std::uint64_t()> tick);

  void open_game_view();
  // `user_action`: the user closed it (hot key, Esc, the page, closing the window), so the game
  // gets the focus back.
  void close_game_view(bool user_action);
  // Closes the view when another program's window came to the front.
  void check_game_view_focus();
  // Fits the view to the game window's client area (or the nearest monitor) with the current
  // opacity and zoom. Tells the page when the window manager has kept it elsewhere for longer
  // than it may take.
  void place_game_view();
  // Holds or lets go of the in-game key and Esc as hot keys.
  void update_hot_keys();
  // Closes a view whose game went away, or follows the game window.
  void refresh_game_view();

  // True once after closing over a window that was hidden while maximised.
  bool take_restore_maximized();

 private:
  bool game_in_front(WindowId foreground);
  // Tells the page, and the log once, that the view is at `current`, not where it was asked.
  void note_place_refused(const WindowRect& current);
  // Clears the page's problem code when it is `problem`, and leaves any other.
  void clear_problem(GameViewProblem problem);
  // Tells the page whether keys reach the program with `foreground` in front.
  void note_keys_seen(WindowId foreground);
  // Puts the main window behind `front` (unless either stays topmost) and `front` in front.
  void hand_focus_to(WindowId front, bool topmost_setting);

  AppContext& context_;
  OverlayDesktop& desktop_;
  DesktopWindow& window_;
  GameViewWindow& view_;
  BrowserHost* browser_;
  Minimap& minimap_;
  std::function<std::uint64_t()> tick_;

  // What the view changed, as it was before it opened. Valid while open.
  struct Saved {
    WindowId game = no_window;
    bool visible = false;
    GameViewWindow::Placement placement;
    bool decorated = true;
    double zoom = 1.0;
    // The window in front when the view opened, and whether the view has been in front since.
    // A window manager may take its time to hand over the focus (mutter paints before it reads
    // requests): until then, that window still in front is not "another window came".
    WindowId front_before = no_window;
    bool focus_arrived = false;
    // Where the view was last asked to go, and since when.
    WindowRect asked;
    std::uint64_t asked_at = 0;
  } saved_;
  // The zoom the program last gave the page (the player may have changed it since).
  double zoom_ = 1.0;
  bool restore_maximized_ = false;
  std::int32_t registered_key_ = 0;
  bool escape_registered_ = false;
  WindowProcessId known_game_process_ = 0;
  bool place_refusal_logged_ = false;
  bool keys_hidden_logged_ = false;
};

}  // namespace fernwalk
