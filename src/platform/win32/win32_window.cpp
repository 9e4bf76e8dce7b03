/*
 * Owns the program's main window and turns its messages into calls of the Win32WindowEvents
 * callbacks, each of which may be empty. The system enters through window_procedure, which finds
 * the object in the window's user data and passes the message to handle; what nobody answers ends
 * in DefWindowProcW. The methods further down are thin calls on window_, whose effects come back
 * as messages through the same path. Free functions at the end read the monitors' places and DPI
 * without needing a window.
 */
#include "platform/win32/win32_window.h"

#include <utility>

#include "foundation/window_messages.h"

namespace fernwalk {
namespace {

// Win32SingleInstance looks for the running copy under this same name, so the two constants must
// change together.
constexpr wchar_t window_class[] = L"FernwalkHelper";
constexpr int icon_resource = 101;
// The window thread's own wake-up; no other program sends it, so it needs no shared number.
constexpr UINT tasks_waiting_message = WM_APP + 40;

// Monitors to the left of the primary one have negative coordinates: left -1920 and right 0 still
// give a width of 1920.
BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
  reinterpret_cast<std::vector<WindowRect>*>(list)->push_back(
      {rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top});
  return TRUE;
}

}  // namespace

// CreateWindowExW already sends messages to window_procedure before it returns, so the callbacks
// are moved into events_ first, and they may be called while this constructor still runs.
Win32MainWindow::Win32MainWindow(HINSTANCE instance, Win32WindowEvents events,
                                 const WindowRect& place)
    : events_(std::move(events)), background_(CreateSolidBrush(RGB(18, 21, 17))) {
  WNDCLASSEXW window_class_record{};
  window_class_record.cbSize = sizeof(window_class_record);
  window_class_record.lpfnWndProc = window_procedure;
  window_class_record.hInstance = instance;
  window_class_record.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class_record.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(icon_resource));
  // Loaded at the system's small icon size, since LoadIconW only gives the standard size.
  window_class_record.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  window_class_record.hbrBackground = background_;
  window_class_record.lpszClassName = window_class;
  RegisterClassExW(&window_class_record);
  // The procedure finds this object from the creation parameter on.
  window_ = CreateWindowExW(0, window_class, L"Fernwalk", WS_OVERLAPPEDWINDOW, place.left,
                            place.top, place.width, place.height, nullptr, nullptr, instance, this);
}

Win32MainWindow::~Win32MainWindow() {
  if (window_ != nullptr) {
    // DestroyWindow sends further messages; with the pointer cleared they go to DefWindowProcW
    // instead of an object being torn down.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (background_ != nullptr) DeleteObject(background_);
}

// Messages that come before WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no object yet
// and get the default treatment.
LRESULT CALLBACK Win32MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32MainWindow*>(create->lpCreateParams);
    // handle uses window_ for default processing, which happens before CreateWindowExW has
    // returned the handle to the constructor.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

// The order decides who gets a message: the fixed cases, the task bar's broadcast, the tray, the
// program's own range, then other_message, and last the system's default.
LRESULT Win32MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // Never destroyed here: the window goes to the tray or the program exits.
      if (events_.on_app_message) events_.on_app_message(WM_CLOSE_REQUEST, 0);
      return 0;
    case WM_SIZE:
      // The client area's width is in the low word and its height in the high word: 0x02F8049C
      // means 1180 x 760.
      if (events_.on_resized) events_.on_resized(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_MOVE:
      if (events_.on_moved) events_.on_moved();
      return 0;
    case WM_ACTIVATE:
      // Activation by click and by other means both count as active. The high word, which tells
      // whether the window is minimized, is left out of the comparison.
      if (events_.on_activation) events_.on_activation(LOWORD(wparam) != WA_INACTIVE);
      return 0;
    case WM_QUERYENDSESSION:
      if (events_.on_session_may_end) events_.on_session_may_end();
      // TRUE agrees to the end of the session; WM_ENDSESSION then tells whether it really ends, as
      // another program may still object.
      return TRUE;
    case WM_ENDSESSION:
      if (events_.on_session_end) events_.on_session_end(wparam != FALSE);
      return 0;
    case WM_GETMINMAXINFO:
      // Without a minimum the message leaves the switch and can still reach other_message and the
      // default.
      if (events_.keeps_minimum_size && events_.keeps_minimum_size()) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = 640;
        info->ptMinTrackSize.y = 420;
        return 0;
      }
      break;
    case WM_DPICHANGED:
      // The callback decides whether the window takes the rectangle Windows suggests for the new
      // DPI, which keeps its apparent size. Setting it can bring WM_SIZE and WM_MOVE in before
      // this case returns.
      if (events_.on_dpi_changed && events_.on_dpi_changed()) {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_TIMER:
      if (events_.on_timer) events_.on_timer(static_cast<std::uint32_t>(wparam));
      return 0;
    case tasks_waiting_message:
      if (events_.on_tasks_waiting) events_.on_tasks_waiting();
      return 0;
    default: break;
  }
  // Registered by name: the shell broadcasts it to every top-level window when the task bar
  // starts again.
  static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // Registration gives 0 on failure, which is also the number of WM_NULL, hence the second test.
  if (message == taskbar_created && taskbar_created != 0) {
    if (events_.on_taskbar_created) events_.on_taskbar_created();
    return 0;
  }
  // Tested before the range below, so a tray event cannot reach on_app_message, whatever its
  // number.
  if (message == WM_TRAY) {
    if (events_.on_tray_event) events_.on_tray_event(LOWORD(lparam));
    return 0;
  }
  // Every number from WM_SHOW_MAIN to WM_GAME_VIEW goes to on_app_message, so a message added
  // between them needs no case here. lparam is not passed on.
  if (message >= WM_SHOW_MAIN && message <= WM_GAME_VIEW) {
    return events_.on_app_message ? events_.on_app_message(message, wparam) : 0;
  }
  if (events_.other_message) {
    // An answer of 0 still counts as handled; only an empty optional leads to the default.
    if (const std::optional<LRESULT> answer = events_.other_message(message, wparam, lparam)) {
      return *answer;
    }
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

// Starts as a task bar button without taking the focus from the window in use.
void Win32MainWindow::show_minimized_start() { ShowWindow(window_, SW_SHOWMINNOACTIVE); }

// Posting works from any thread and returns at once; on_tasks_waiting then runs on the window
// thread when its message loop gets there.
void Win32MainWindow::wake_window_thread() { PostMessageW(window_, tasks_waiting_message, 0, 0); }

bool Win32MainWindow::is_visible() const { return IsWindowVisible(window_) != FALSE; }
bool Win32MainWindow::is_minimized() const { return IsIconic(window_) != FALSE; }
bool Win32MainWindow::is_maximized() const { return IsZoomed(window_) != FALSE; }

bool Win32MainWindow::screen_rect(WindowRect& rect) const {
  RECT r;
  if (!GetWindowRect(window_, &r)) return false;
  rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  return true;
}

// WM_CLOSE_REQUEST travels as WM_CLOSE, which handle turns back into WM_CLOSE_REQUEST, so a posted
// request and the close button take one path. True means that the message was queued, not that it
// was handled.
bool Win32MainWindow::post_message(std::uint32_t message, std::uintptr_t wparam) {
  const UINT native = message == WM_CLOSE_REQUEST ? WM_CLOSE : message;
  return PostMessageW(window_, native, wparam, 0) != FALSE;
}

void Win32MainWindow::set_topmost(bool on) {
  // The zeros for place and size are ignored because of the flags; only the stacking order
  // changes.
  SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// SW_SHOWNA shows the window without activating it.
void Win32MainWindow::show(bool activate) { ShowWindow(window_, activate ? SW_SHOW : SW_SHOWNA); }
void Win32MainWindow::hide() { ShowWindow(window_, SW_HIDE); }
void Win32MainWindow::restore() { ShowWindow(window_, SW_RESTORE); }
void Win32MainWindow::minimize() { ShowWindow(window_, SW_MINIMIZE); }
void Win32MainWindow::maximize() { ShowWindow(window_, SW_MAXIMIZE); }
void Win32MainWindow::bring_to_front() { SetForegroundWindow(window_); }

// Without a callback the timer arrives as WM_TIMER and ends in on_timer with this id. Setting an
// id that is already running replaces its interval.
void Win32MainWindow::set_timer(std::uint32_t id, std::uint32_t milliseconds) {
  SetTimer(window_, id, milliseconds, nullptr);
}
void Win32MainWindow::kill_timer(std::uint32_t id) { KillTimer(window_, id); }

std::vector<WindowRect> monitor_rects() {
  std::vector<WindowRect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// The work area leaves out the task bar: a 1920 x 1080 monitor with a 40 pixel bar at the bottom
// gives a height of 1040. If the monitor cannot be read, a fixed 1180 x 760 area at the origin
// stands in.
WindowRect primary_work_area() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (primary == nullptr || !GetMonitorInfoW(primary, &info)) return {0, 0, 1180, 760};
  const RECT& work = info.rcWork;
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

std::uint32_t monitor_dpi(HMONITOR monitor) {
  // Windows 8.1 and later; the library stays loaded for the rest of the process.
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Looked up once, on the first call; a missing library or function is remembered as null.
  static const auto get_dpi = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore == nullptr ? nullptr
                             : reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void*>(
                                   GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  constexpr int effective_dpi = 0;
  UINT x = 0;
  UINT y = 0;
  // Tests run from left to right, so a null function is never called. 96 is the DPI at 100%
  // scaling, so callers can always divide by the result; 150% would give 144.
  if (get_dpi == nullptr || monitor == nullptr || FAILED(get_dpi(monitor, effective_dpi, &x, &y)) ||
      x == 0) {
    return 96;
  }
  // The horizontal value serves both directions.
  return x;
}

std::uint32_t primary_monitor_dpi() {
  return monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

}  // namespace fernwalk
