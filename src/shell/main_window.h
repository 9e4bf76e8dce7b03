// What the main window does with the app messages that other threads, other copies and the page
// send it, and with the system's own events: closing (to the tray or out of the program), the
// tray icon and its menu, showing and hiding, timers, activation, the end of the session. One
// portable handler; each platform turns its native messages and events into calls of it and
// supplies the window operations through the desktop and web-host seams.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/window_messages.h"
#include "platform/desktop.h"

namespace fernwalk {

struct AppContext;
struct ExitParts;
class BrowserHost;
class WebPolicy;

// The tray menu's commands.
inline constexpr std::uint32_t tray_command_show = 100;
inline constexpr std::uint32_t tray_command_exit = 101;

// "Show Fernwalk", a separator, "Exit".
std::vector<TrayMenuItem> tray_menu();

// The tray icon's events, numbered as the Windows tray reports them in its message's low word.
inline constexpr std::uint32_t tray_event_context_menu = 0x007B;  // keyboard menu request
inline constexpr std::uint32_t tray_event_left_button_up = 0x0202;
inline constexpr std::uint32_t tray_event_right_button_up = 0x0205;
inline constexpr std::uint32_t tray_event_select = 0x0400;  // keyboard selection

inline constexpr std::string_view tray_hint_title = "Fernwalk is still running";
inline constexpr std::string_view tray_hint_text =
    "It keeps following your position. Right-click this icon to exit.";

// The smallest size the user may drag the main window to, while the in-game view is closed.
inline constexpr std::int32_t main_window_min_width = 640;
inline constexpr std::int32_t main_window_min_height = 420;

// The mini-map and the in-game view, which stand above the shell (overlay/): what the main window
// hands on to them. Window thread only.
class InGameActions {
 public:
  virtual ~InGameActions() = default;
  // WM_OVERLAY_REFRESH: the hot keys, the in-game view and the mini-map are looked at again.
  virtual void overlay_refresh() = 0;
  // WM_MINIMAP_TOGGLE: the mini-map key was pressed.
  virtual void minimap_toggle() = 0;
  // WM_GAME_VIEW with its GameViewAction as a number (foundation/game_view_action.h).
  virtual void game_view_action(std::uintptr_t code) = 0;
  // A global hot key of the main window was pressed.
  virtual void hot_key(std::int32_t id) = 0;
  // Closes the in-game view when it is open; `user_action` gives the focus back to the game.
  virtual void close_game_view(bool user_action) = 0;
  // True once after the view closed over a window hidden while maximised: it is to be shown
  // maximised.
  virtual bool take_restore_maximized() = 0;
};

// The main window's behaviour. It lives as long as the window, which is until the process ends.
// Window thread only.
class MainWindow {
 public:
  // `exit` carries the context, the desktop and everything the exit reaches. `browser` and
  // `page` are the main web view and its policy; both null in a program without a web view.
  // Every part is named, so a program that leaves one out does not compile.
  MainWindow(ExitParts& exit, DesktopWindow& window, BrowserHost* browser, WebPolicy* page);

  // The main web view and its policy, for a program whose web view is made after its window
  // (asynchronously): until then the window is shown and hidden without a page. Once, before
  // open.
  void attach_page(BrowserHost* browser, WebPolicy* page);

  // Puts the window in the topmost band when the user chose that, shows it (unless the program
  // has already shown it in a form of its own, such as Windows' minimised start), and loads the
  // page with its watchdog. Once, at start-up.
  void open(bool show);

  // WM_CLOSE_REQUEST and the app messages WM_TRAY ... WM_GAME_VIEW; returns what the message
  // answers (1 from WM_NEWER_COPY when this copy steps aside, otherwise 0). The tray's own
  // events come through tray_event, since they carry more than a word. The mini-map and
  // in-game view messages go to set_in_game's actions (ignored in a program without them).
  std::intptr_t handle_app_message(std::uint32_t message, std::uintptr_t wparam);

  // Where the mini-map and in-game view messages, the hot keys and closing the view go. Once,
  // before the window is opened; a program without them leaves it unset.
  void set_in_game(InGameActions* actions);
  // A global hot key (registered through the overlay desktop seam) was pressed.
  void hot_key(std::int32_t id);
  // Another window came to the front: the hot keys are looked at again, unless the program is
  // exiting.
  void foreground_changed();

  // A timer of the main window fired. Unknown ids are ignored.
  void handle_timer(std::uint32_t id);
  // The window became the active one (true) or stopped being it.
  void activation_changed(bool active);
  // The window's size or state changed (after the platform has fitted the web view to it).
  void resized();
  // The window moved.
  void moved();
  // The system asks whether the user's session may end: from now on nothing restarts the
  // program, whatever else ends with the session.
  void session_may_end();
  // The session goes on after all (another program refused the log-off).
  void session_goes_on();
  // The user's session ends: exit without asking anything.
  void session_ending();
  // True when the platform should move the window to the rectangle the system suggests for the
  // new DPI; false when the in-game view handles the change.
  bool dpi_changed();
  // Whether the minimum size applies now (it does not while the in-game view fills the screen).
  bool keeps_minimum_size() const;

  // A tray icon event (see tray_event_*): true when the platform should open the tray menu now,
  // bringing the window to the front first; a left click shows the window.
  bool tray_event(std::uint32_t event);
  // The command chosen from the tray menu; 0 when it was dismissed.
  void handle_tray_command(std::uint32_t command);

  // Closes the in-game view, then shows, restores (or maximises, when the view was opened over a
  // window hidden while maximised) and raises the window.
  void show_main_window();
  // Makes window_visible and the web view's visibility follow the window; a window that has just
  // come into view asks the tracker for a full snapshot.
  void sync_visibility();
  // In or out of the topmost band.
  void set_topmost(bool on);

 private:
  void close_request();

  AppContext& context_;
  ExitParts& exit_;
  DesktopWindow& window_;
  Desktop& desktop_;
  BrowserHost* browser_;
  WebPolicy* page_;
  InGameActions* in_game_ = nullptr;
  // Whether the log has been told why closing minimises rather than hides.
  bool told_no_tray_ = false;
};

}  // namespace fernwalk
