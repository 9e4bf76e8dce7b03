/*
 * Decides what the main window does when the user, the tray, the system or another copy of the
 * program asks something of it. Events arrive as calls; work for the in-game view goes to the
 * in_game_ actions, some of it posted as WM_GAME_VIEW so that it comes back later through
 * handle_app_message. Settings are read and changed under state_lock, while exiting,
 * game_view_open and window_visible are read without it. Paths that show, hide or minimise the
 * window end in sync_visibility, which keeps the page's idea of being seen in step.
 */
#include "shell/main_window.h"

#include <mutex>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "foundation/diagnostic_log.h"
#include "foundation/game_view_action.h"
#include "foundation/settings.h"
#include "foundation/window_messages.h"
#include "platform/webhost.h"
#include "shell/exit.h"
#include "shell/single_instance.h"
#include "shell/web_policy.h"
#include "shell/window_placement.h"

namespace fernwalk {

std::vector<TrayMenuItem> tray_menu() {
  return {{tray_command_show, "Show Fernwalk"}, {0, ""}, {tray_command_exit, "Exit"}};
}

MainWindow::MainWindow(ExitParts& exit, DesktopWindow& window, BrowserHost* browser,
                       WebPolicy* page)
    : context_(exit.context),
      exit_(exit),
      window_(window),
      desktop_(exit.desktop),
      browser_(browser),
      page_(page) {}

// Either pointer may be null, and each use checks for that. The page must be attached before
// open() to be started by it.
void MainWindow::attach_page(BrowserHost* browser, WebPolicy* page) {
  browser_ = browser;
  page_ = page;
}

void MainWindow::open(bool show) {
  bool topmost = false;
  {
    // Held just for the read, since the window calls below can lead back into handlers such as
    // resized() before they return.
    LockGuard lock(context_.state.state_lock);
    topmost = context_.settings.AlwaysOnTop;
  }
  if (topmost) set_topmost(true);
  if (show) window_.show(true);
  // Needed even when the window stays hidden, so that window_visible is right before the page
  // starts.
  sync_visibility();
  if (page_ != nullptr) page_->start();
}

std::intptr_t MainWindow::handle_app_message(std::uint32_t message, std::uintptr_t wparam) {
  switch (message) {
    case WM_CLOSE_REQUEST: close_request(); return 0;
    case WM_EXIT_APP: exit_app(exit_, ExitKind::by_user); return 0;
    case WM_STEP_ASIDE: exit_app(exit_, ExitKind::step_aside); return 0;
    case WM_SHOW_MAIN: show_main_window(); return 0;
    case WM_NEWER_COPY: return answer_newer_copy(context_.state, wparam);
    case WM_OVERLAY_REFRESH:
      if (in_game_ != nullptr) in_game_->overlay_refresh();
      return 0;
    case WM_MINIMAP_TOGGLE:
      if (in_game_ != nullptr) in_game_->minimap_toggle();
      return 0;
    case WM_GAME_VIEW:
      if (in_game_ != nullptr) in_game_->game_view_action(wparam);
      return 0;
    case WM_TRAY:
    default: return 0;
  }
}

void MainWindow::set_in_game(InGameActions* actions) { in_game_ = actions; }

void MainWindow::hot_key(std::int32_t id) {
  if (in_game_ != nullptr) in_game_->hot_key(id);
}

// Posts the work instead of doing it here, and posts nothing once the exit has begun.
void MainWindow::foreground_changed() {
  if (!context_.state.exiting.load())
    window_.post_message(WM_GAME_VIEW, wparam_of(GameViewAction::UpdateHotKeys));
}

void MainWindow::close_request() {
  AppState& state = context_.state;
  // The in-game view has the window's place while it is open: closing goes back to the window.
  if (state.game_view.game_view_open.load()) {
    if (in_game_ != nullptr) {
      in_game_->close_game_view(true);
    } else {
      exit_.close_game_view();
    }
    return;
  }
  bool to_tray = false;
  {
    // exit_app takes this lock itself, so it is released before the call below.
    LockGuard lock(state.state_lock);
    to_tray = context_.settings.CloseToTray;
  }
  if (!to_tray) {
    exit_app(exit_, ExitKind::by_user);
    return;
  }
  // A window hidden where no tray shows the icon could only come back through a second start:
  // it goes to the task bar instead, and the hint about an icon that is not there waits for a
  // close to a tray that is.
  const TrayHost tray = desktop_.tray_host();
  if (!tray.present) {
    // Kept in this object and not in the settings, so the reason is logged once per run however
    // often the user closes the window.
    if (!told_no_tray_) {
      told_no_tray_ = true;
      write_log("Closing minimises the window instead of hiding it to the tray: " +
                tray.absent_because);
    }
    window_.minimize();
  } else {
    window_.hide();
  }
  sync_visibility();
  LockGuard lock(state.state_lock);
  // Said once ever, the first time the window disappears into the tray.
  if (tray.present && !context_.settings.TrayHintShown) {
    context_.settings.TrayHintShown = true;
    desktop_.show_tray_hint(tray_hint_title, tray_hint_text);
  }
  // Reached with or without the hint; the exit path above has returned by now, and exit_app saves
  // the settings itself.
  save_settings(context_.settings_file, context_.settings);
}

void MainWindow::handle_timer(std::uint32_t id) {
  if (page_ != nullptr) page_->handle_timer(id);
}

// Gaining activation passes the keyboard focus on to the browser. Losing it while the in-game view
// is open queues a focus check, which runs after this event has been handled.
void MainWindow::activation_changed(bool active) {
  if (active) {
    if (browser_ != nullptr) browser_->focus();
    return;
  }
  if (context_.state.game_view.game_view_open.load())
    window_.post_message(WM_GAME_VIEW, wparam_of(GameViewAction::CheckFocus));
}

// Minimising and restoring arrive here too, hence the visibility check before the rectangle is
// remembered.
void MainWindow::resized() {
  sync_visibility();
  remember_window_rect(context_, window_);
}

void MainWindow::moved() { remember_window_rect(context_, window_); }

void MainWindow::session_may_end() { context_.state.session_ending = true; }

void MainWindow::session_goes_on() { context_.state.session_ending = false; }

// Sets the flag again, as session_goes_on may have cleared it, and exits as unattended so that no
// notice waits for an answer.
void MainWindow::session_ending() {
  context_.state.session_ending = true;
  exit_app(exit_, ExitKind::unattended);
}

// With the in-game view open the suggested rectangle is refused, and the view's settings are
// applied again by a posted message.
bool MainWindow::dpi_changed() {
  if (!context_.state.game_view.game_view_open.load()) return true;
  window_.post_message(WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings));
  return false;
}

bool MainWindow::keeps_minimum_size() const {
  return !context_.state.game_view.game_view_open.load();
}

// True for the right button and context menu events, which leave the window as it is; a left click
// or selection shows the window and gives false.
bool MainWindow::tray_event(std::uint32_t event) {
  switch (event) {
    case tray_event_right_button_up:
    case tray_event_context_menu: return true;
    case tray_event_left_button_up:
    case tray_event_select: show_main_window(); return false;
    default: return false;
  }
}

void MainWindow::handle_tray_command(std::uint32_t command) {
  if (command == tray_command_show) show_main_window();
  if (command == tray_command_exit) exit_app(exit_, ExitKind::by_user);
}

// The in-game view is closed first because it uses this same window; showing, restoring and
// raising then act on the main window again.
void MainWindow::show_main_window() {
  if (in_game_ != nullptr) {
    in_game_->close_game_view(false);
  } else if (context_.state.game_view.game_view_open.load()) {
    exit_.close_game_view();
  }
  // A window closed to the tray from its minimised state is both hidden and minimised.
  if (!window_.is_visible()) window_.show(true);
  if (window_.is_minimized()) window_.restore();
  // Comes after the restore, so that maximised is the state the window ends in.
  if (in_game_ != nullptr && in_game_->take_restore_maximized()) window_.maximize();
  window_.bring_to_front();
  sync_visibility();
}

void MainWindow::sync_visibility() {
  const bool visible = window_.is_visible() && !window_.is_minimized();
  // The exchange gives the old value, so a snapshot is requested just on the change from unseen to
  // seen: false then true asks for one, true then true, as in a plain resize, does not.
  const bool was_visible = context_.state.page.window_visible.exchange(visible);
  if (browser_ != nullptr) browser_->set_visible(visible);
  // The page missed the live pushes while nobody could see it.
  if (visible && !was_visible) context_.state.page.snapshot_wanted = true;
}

void MainWindow::set_topmost(bool on) { window_.set_topmost(on); }

}  // namespace fernwalk
