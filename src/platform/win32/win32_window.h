// The main window on Win32: class "FernwalkHelper" with icon 101 and the program's dark
// background, titled "Fernwalk". It is hidden and shown, never destroyed by the user: a close
// request only reports itself. Its window procedure turns the system's messages and the app
// messages of foundation/window_messages.h into the callbacks given at construction, always on the
// window thread; anything it does not handle itself goes to `other_message` first (the mini-map's
// and the in-game view's hot keys and foreground changes will come through there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/window_messages.h"
#include "platform/desktop.h"

namespace fernwalk {

struct Win32WindowEvents {
  // WM_CLOSE (as WM_CLOSE_REQUEST) and the app messages from WM_SHOW_MAIN on; the answer is
  // what a sent message (WM_NEWER_COPY) returns.
  std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wparam)> on_app_message;
  // The tray icon's event (the low word of WM_TRAY's lParam).
  std::function<void(std::uint32_t event)> on_tray_event;
  // Shown, hidden, minimised, restored or resized (WM_SIZE), with the client area's size.
  std::function<void(int width, int height)> on_resized;
  // Moved (WM_MOVE).
  std::function<void()> on_moved;
  std::function<void(bool active)> on_activation;
  std::function<void(std::uint32_t id)> on_timer;
  // WM_QUERYENDSESSION: the user's session may end now (the answer is always yes).
  std::function<void()> on_session_may_end;
  // WM_ENDSESSION: the session ends (true) or goes on after all (false).
  std::function<void(bool ending)> on_session_end;
  // "TaskbarCreated": the task bar started again (Explorer restarted) without the icons that
  // programs had added to it.
  std::function<void()> on_taskbar_created;
  // WM_DPICHANGED: true when the window should take the system's suggested rectangle.
  std::function<bool()> on_dpi_changed;
  // WM_GETMINMAXINFO: whether the 640 x 420 minimum applies now.
  std::function<bool()> keeps_minimum_size;
  // The window thread has queued tasks to run (wake_window_thread).
  std::function<void()> on_tasks_waiting;
  // Any other message: a value when it was handled, else the default processing follows.
  std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)> other_message;
};

class Win32MainWindow : public DesktopWindow {
 public:
  // Registers the class and creates the window at `place` (screen pixels, frame included), not
  // yet shown. Made where it is to stay: a window made on one monitor and then moved to another
  // of other scaling would be rescaled by the system on the way (WM_DPICHANGED), and the next
  // save would keep the rescaled size. Window thread only. `created()` tells whether it worked.
  Win32MainWindow(HINSTANCE instance, Win32WindowEvents events, const WindowRect& place);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  bool created() const { return window_ != nullptr; }
  HWND handle() const { return window_; }

  // Shows the window minimised without activating it (a start asked to be minimised).
  void show_minimized_start();
  // From any thread: asks the window thread to run its queued tasks (on_tasks_waiting).
  void wake_window_thread();

  bool is_visible() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool screen_rect(WindowRect& rect) const override;
  bool post_message(std::uint32_t message, std::uintptr_t wparam) override;
  void set_topmost(bool on) override;
  void show(bool activate) override;
  void hide() override;
  void restore() override;
  void minimize() override;
  void maximize() override;
  void bring_to_front() override;
  void set_timer(std::uint32_t id, std::uint32_t milliseconds) override;
  void kill_timer(std::uint32_t id) override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  Win32WindowEvents events_;
  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
};

// The monitors' rectangles and the primary monitor's work area, in screen pixels.
std::vector<WindowRect> monitor_rects();
WindowRect primary_work_area();
// A monitor's effective DPI (shcore's GetDpiForMonitor, looked up at run time; 96 without it), and
// the primary monitor's, where a window opens by default.
std::uint32_t monitor_dpi(HMONITOR monitor);
std::uint32_t primary_monitor_dpi();

}  // namespace fernwalk
