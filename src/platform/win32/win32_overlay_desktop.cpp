/*
 * Answers questions about monitors, other programs' windows and processes by asking the system
 * anew on each call, so only the hot keys and the foreground window need state here. Window ids
 * are handles in integer form, converted by handle_of and id_of at the edge of each system call.
 * After set_events, the hook and the timer both lead to check_foreground, which compares with
 * last_foreground_. A hot key goes from register_hot_key through the main window's WM_HOTKEY to
 * handle_overlay_message, and hot_keys_ tells which ids are the overlay's and must be given back
 * at the end.
 */
#include "platform/win32/win32_overlay_desktop.h"

#include <utility>

#include "foundation/ascii_case.h"
#include "foundation/processes.h"
#include "platform/win32/win32_window.h"

namespace fernwalk {
namespace {

constexpr UINT foreground_poll_ms = 250;

// The one overlay desktop of the window thread, for the system's callbacks, which carry no
// pointer of ours.
Win32OverlayDesktop* current_desktop = nullptr;

// The id is brought to pointer width before it becomes a handle; id_of takes the same steps
// backwards.
HWND handle_of(WindowId window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowId id_of(HWND window) {
  return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window));
}

// RECT's right and bottom lie just outside the area, so plain differences give the size: left 100
// and right 360 make a width of 260.
WindowRect rect_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// For a null monitor or a failed query the two rectangles keep MonitorInfo's defaults, while dpi
// is set in either case, since monitor_dpi answers 96 for null.
MonitorInfo info_of(HMONITOR monitor) {
  MonitorInfo info;
  MONITORINFO record{};
  // GetMonitorInfoW refuses a record whose size is not filled in.
  record.cbSize = sizeof(record);
  if (monitor != nullptr && GetMonitorInfoW(monitor, &record)) {
    info.full = rect_of(record.rcMonitor);
    info.work = rect_of(record.rcWork);
  }
  info.dpi = static_cast<std::int32_t>(monitor_dpi(monitor));
  return info;
}

HMONITOR primary_monitor_handle() {
  return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// EnumWindows calls this once per window, with `list` carrying the address of the vector in
// top_level_windows.
BOOL CALLBACK add_top_level_window(HWND window, LPARAM list) {
  TopLevelWindow entry;
  entry.id = id_of(window);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  entry.process = process;
  RECT r{};
  // A window can vanish during the enumeration; its entry then keeps the default rectangle.
  if (GetWindowRect(window, &r)) entry.rect = rect_of(r);
  entry.visible = IsWindowVisible(window) != FALSE;
  entry.minimized = IsIconic(window) != FALSE;
  entry.topmost = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  reinterpret_cast<std::vector<TopLevelWindow>*>(list)->push_back(entry);
  // FALSE would end the enumeration at this window.
  return TRUE;
}

}  // namespace

Win32OverlayDesktop::Win32OverlayDesktop(HINSTANCE instance, HWND main_window,
                                         MinimapBrowsers browsers)
    : instance_(instance), main_window_(main_window), browsers_(std::move(browsers)) {
  current_desktop = this;
}

// Stops the sources of callbacks before clearing current_desktop, so a callback that still arrives
// finds null and does nothing. Hot keys belong to the main window, which must still exist here for
// them to be unregistered.
Win32OverlayDesktop::~Win32OverlayDesktop() {
  if (hook_ != nullptr) UnhookWinEvent(hook_);
  if (poll_timer_ != 0) KillTimer(nullptr, poll_timer_);
  for (std::int32_t id : hot_keys_) UnregisterHotKey(main_window_, id);
  if (current_desktop == this) current_desktop = nullptr;
}

// WM_HOTKEY carries the id in wparam. An id that is not in hot_keys_ gives false, which leaves the
// message to the main window.
bool Win32OverlayDesktop::handle_overlay_message(UINT message, WPARAM wparam, LPARAM) {
  if (message != WM_HOTKEY) return false;
  const auto id = static_cast<std::int32_t>(wparam);
  if (hot_keys_.count(id) == 0) return false;
  if (events_.hot_key) events_.hot_key(id);
  return true;
}

// A second call swaps the callbacks but keeps the running hook and timer.
void Win32OverlayDesktop::set_events(OverlayDesktopEvents events) {
  events_ = std::move(events);
  // Taken as the starting point, so the window already in front is not reported as a change.
  last_foreground_ = GetForegroundWindow();
  if (hook_ == nullptr) {
    // Out of context, the system delivers the call through this thread's message loop, so
    // check_foreground needs no lock. The two zeros mean all processes and all threads.
    hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                            foreground_hook, 0, 0, WINEVENT_OUTOFCONTEXT);
  }
  // Without a window the system picks the timer's id, which KillTimer needs later. If it fails,
  // the id stays 0 and the next set_events tries again.
  if (poll_timer_ == 0) poll_timer_ = SetTimer(nullptr, 0, foreground_poll_ms, foreground_poll);
}

void CALLBACK Win32OverlayDesktop::foreground_hook(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD,
                                                   DWORD) {
  if (current_desktop != nullptr) current_desktop->check_foreground();
}

void CALLBACK Win32OverlayDesktop::foreground_poll(HWND, UINT, UINT_PTR, DWORD) {
  if (current_desktop != nullptr) current_desktop->check_foreground();
}

// When the hook has reported a switch from A to B, the next poll finds B equal to last_foreground_
// and returns. The new value is stored before the callback runs, so a nested check does not report
// it twice.
void Win32OverlayDesktop::check_foreground() {
  const HWND now = GetForegroundWindow();
  if (now == last_foreground_) return;
  last_foreground_ = now;
  if (events_.foreground_changed) events_.foreground_changed();
}

std::unique_ptr<MinimapWindow> Win32OverlayDesktop::create_minimap_window(
    MinimapWindowFailure& failure) {
  return Win32MinimapWindow::create(instance_, browsers_, failure);
}

MonitorInfo Win32OverlayDesktop::primary_monitor() { return info_of(primary_monitor_handle()); }

// A window that is gone, or one outside every monitor when the fallback is not `nearest`, leaves
// `monitor` null and gets the primary monitor.
MonitorInfo Win32OverlayDesktop::monitor_of(WindowId window, MonitorFallback fallback) {
  const HWND handle = handle_of(window);
  HMONITOR monitor = nullptr;
  if (window != no_window && IsWindow(handle)) {
    monitor =
        MonitorFromWindow(handle, fallback == MonitorFallback::nearest ? MONITOR_DEFAULTTONEAREST
                                                                       : MONITOR_DEFAULTTONULL);
  }
  return info_of(monitor != nullptr ? monitor : primary_monitor_handle());
}

std::vector<TopLevelWindow> Win32OverlayDesktop::top_level_windows() {
  std::vector<TopLevelWindow> windows;
  EnumWindows(add_top_level_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// The system reuses handles, so true means that some window has this handle now, not that it is
// still the same one.
bool Win32OverlayDesktop::window_exists(WindowId window) {
  return window != no_window && IsWindow(handle_of(window));
}

bool Win32OverlayDesktop::window_minimized(WindowId window) {
  return window_exists(window) && IsIconic(handle_of(window));
}

bool Win32OverlayDesktop::window_topmost(WindowId window) {
  return window_exists(window) &&
         (GetWindowLongPtrW(handle_of(window), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// GetClientRect measures from the client area's own corner, so the position has to come from
// ClientToScreen: an 800 x 600 area whose corner is at (108, 131) gives {108, 131, 800, 600}. On
// false, `rect` is left as it was.
bool Win32OverlayDesktop::client_rect(WindowId window, WindowRect& rect) {
  if (!window_exists(window)) return false;
  const HWND handle = handle_of(window);
  RECT client{};
  POINT origin{0, 0};
  if (!GetClientRect(handle, &client) || !ClientToScreen(handle, &origin)) return false;
  rect = {origin.x, origin.y, client.right - client.left, client.bottom - client.top};
  return true;
}

WindowProcessId Win32OverlayDesktop::window_process(WindowId window) {
  if (window == no_window) return 0;
  DWORD process = 0;
  if (GetWindowThreadProcessId(handle_of(window), &process) == 0) return 0;
  return process;
}

WindowId Win32OverlayDesktop::root_owner(WindowId window) {
  if (window == no_window) return no_window;
  return id_of(GetAncestor(handle_of(window), GA_ROOTOWNER));
}

// The web view's browser processes draw the page's drop-down lists and permission prompts in
// windows of their own.
bool Win32OverlayDesktop::is_own_window(WindowId window) {
  const WindowProcessId process = window_process(window);
  if (process == 0) return false;
  return process == current_process_id() ||
         equals_ignore_case(process_image_name(process), "msedgewebview2.exe");
}

// The namespace is needed here and in process_image_name: the bare name would find the member and
// call itself without end.
WindowProcessId Win32OverlayDesktop::first_process_named(std::string_view image_name) {
  return fernwalk::first_process_named(image_name);
}

std::string Win32OverlayDesktop::process_image_name(WindowProcessId process) {
  return fernwalk::process_image_name(process);
}

WindowId Win32OverlayDesktop::foreground_window() { return id_of(GetForegroundWindow()); }

std::string_view Win32OverlayDesktop::focus_keeper_name() { return "Windows"; }

// The system may refuse to change the foreground, so false does not prove that the window is gone.
bool Win32OverlayDesktop::set_foreground_window(WindowId window) {
  return window_exists(window) && SetForegroundWindow(handle_of(window)) != FALSE;
}

// The id enters hot_keys_ only after the system accepted it, for example not when another program
// holds the same keys. `error` is written on failure alone.
bool Win32OverlayDesktop::register_hot_key(std::int32_t id, std::int32_t virtual_key,
                                           std::uint32_t modifiers, std::uint32_t& error) {
  if (!RegisterHotKey(main_window_, id, modifiers, static_cast<UINT>(virtual_key))) {
    error = GetLastError();
    return false;
  }
  hot_keys_.insert(id);
  return true;
}

void Win32OverlayDesktop::unregister_hot_key(std::int32_t id) {
  if (hot_keys_.erase(id) != 0) UnregisterHotKey(main_window_, id);
}

}  // namespace fernwalk
