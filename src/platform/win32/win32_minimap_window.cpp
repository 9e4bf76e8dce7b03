#include "platform/win32/win32_minimap_window.h"

#include <dwmapi.h>

#include <utility>

#include "foundation/task_queue.h"

namespace fernwalk {
namespace {

constexpr wchar_t minimap_class[] = L"FernwalkOverlay";
constexpr wchar_t minimap_title[] = L"Fernwalk mini-map";
constexpr int initial_side = 260;
// Tasks handed to the page host without a page run from the window's own queue.
constexpr UINT run_tasks_message = WM_APP + 0x31;
// Hands the activation back to the window (lParam) that the mini-map took it from.
constexpr UINT give_back_activation_message = WM_APP + 0x32;

// The page host of a mini-map without a web view: it remembers where it was sent and runs the
// tasks handed to it on the window thread, and otherwise shows nothing. No page ever loads, so
// none of its events fire.
class NoPageHost : public BrowserHost {
 public:
  explicit NoPageHost(HWND window) : window_(window) {}

  void run_tasks() { tasks_.run_batch(); }

  void dispatch(std::function<void()> task) override {
    if (tasks_.push(std::move(task)) == TaskQueue::Pushed::wake) {
      PostMessageW(window_, run_tasks_message, 0, 0);
    }
  }
  PageLanguage page_language() const override { return PageLanguage::script; }
  void post_to_page(const std::string&) override {}
  void add_document_script(const std::string&) override {}
  void set_receiver(PageReceiver&) override {}
  std::string source_url() const override { return address_; }
  void navigate(const std::string& address) override { address_ = address; }
  void set_html(const std::string&) override { address_ = "about:blank"; }
  void set_events(WebViewEvents&) override {}
  void set_visible(bool) override {}
  void focus() override {}
  void set_zoom(double) override {}
  void find_web_rtc(std::function<void(const WebRtcSupport&)>) override {}

 private:
  HWND window_;
  std::string address_;
  TaskQueue tasks_;
};

bool register_minimap_class(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = minimap_class;
  // A second attempt after a failed creation finds the class there already.
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The compositor draws the client area with the page's own transparency: blur-behind over an
// empty region blurs nothing but turns the alpha channel on. dwmapi is looked up, so a system
// without a compositor only loses the transparency.
void take_transparency_from_content(HWND window) {
  using EnableBlurBehind = HRESULT(WINAPI*)(HWND, const DWM_BLURBEHIND*);
  HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
  if (dwm == nullptr) return;
  auto enable = reinterpret_cast<EnableBlurBehind>(
      reinterpret_cast<void*>(GetProcAddress(dwm, "DwmEnableBlurBehindWindow")));
  if (enable != nullptr) {
    HRGN empty = CreateRectRgn(0, 0, -1, -1);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = empty;
    enable(window, &blur);
    DeleteObject(empty);
  }
  FreeLibrary(dwm);
}

// Within this program (the game in front), the window of ours that was active is active again;
// a window of another program (the game, should the mini-map ever have taken the foreground)
// comes back to the front.
void give_back_activation(HWND minimap, HWND previous) {
  if (GetActiveWindow() != minimap || previous == nullptr || !IsWindow(previous) ||
      !IsWindowVisible(previous)) {
    return;
  }
  if (GetWindowThreadProcessId(previous, nullptr) == GetCurrentThreadId()) {
    SetActiveWindow(previous);
  } else {
    SetForegroundWindow(previous);
  }
}

}  // namespace

HRGN region_of_rounded_rects(const std::vector<RoundedRect>& shapes) {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const RoundedRect& shape : shapes) {
    if (shape.left >= shape.right || shape.top >= shape.bottom) continue;
    // The rounded-region call leaves out its right and bottom edge.
    HRGN part = CreateRoundRectRgn(shape.left, shape.top, shape.right + 1, shape.bottom + 1,
                                   2 * shape.radius, 2 * shape.radius);
    CombineRgn(region, region, part, RGN_OR);
    DeleteObject(part);
  }
  return region;
}

std::unique_ptr<Win32MinimapWindow> Win32MinimapWindow::create(HINSTANCE instance,
                                                               const MinimapBrowsers& browsers,
                                                               MinimapWindowFailure& failure) {
  failure = {};
  if (!register_minimap_class(instance, window_procedure)) {
    failure.system_error = GetLastError();
    return nullptr;
  }
  HWND handle = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, minimap_class,
                                minimap_title, WS_POPUP, 0, 0, initial_side, initial_side, nullptr,
                                nullptr, instance, nullptr);
  if (handle == nullptr) {
    failure.system_error = GetLastError();
    return nullptr;
  }
  std::unique_ptr<Win32MinimapWindow> window(new Win32MinimapWindow(handle, browsers.fit));
  SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  take_transparency_from_content(handle);

  if (!browsers.create) {
    window->browser_ = std::make_unique<NoPageHost>(handle);
    return window;
  }
  // The web view's transparent first background is its maker's business (the WebView2 backend
  // keeps WEBVIEW2_DEFAULT_BACKGROUND_COLOR set until the controller exists, which is long
  // after this call has returned).
  std::string error_text;
  window->browser_ = browsers.create(handle, error_text);
  if (!window->browser_) {
    failure.kind = MinimapWindowFailure::Kind::web_view;
    failure.text = error_text.empty() ? "the web view could not be made" : error_text;
    return nullptr;  // the window goes with it
  }
  window->fit_browser();
  return window;
}

Win32MinimapWindow::~Win32MinimapWindow() {
  // The page goes before the window it lives in.
  browser_.reset();
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

WindowId Win32MinimapWindow::id() const {
  return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window_));
}

// DWM forgets a window's blur-behind when its region changes, when it is shown and when
// composition is switched off and on: the transparency is taken again after each.
void Win32MinimapWindow::show_at(const WindowRect& rect) {
  SetWindowPos(window_, HWND_TOPMOST, rect.left, rect.top, rect.width, rect.height,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  take_transparency_from_content(window_);
}

void Win32MinimapWindow::hide() { ShowWindow(window_, SW_HIDE); }

bool Win32MinimapWindow::screen_rect(WindowRect& rect) const {
  RECT r;
  if (!GetWindowRect(window_, &r)) return false;
  rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  return true;
}

void Win32MinimapWindow::set_shape(const std::vector<RoundedRect>& shapes) {
  // The system owns the region from here on, and repaints.
  SetWindowRgn(window_, region_of_rounded_rects(shapes), TRUE);
  take_transparency_from_content(window_);
}

void Win32MinimapWindow::fit_browser() {
  if (browser_ && fit_) fit_(*browser_);
}

LRESULT CALLBACK Win32MinimapWindow::window_procedure(HWND handle, UINT message, WPARAM wparam,
                                                      LPARAM lparam) {
  auto* window = reinterpret_cast<Win32MinimapWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  switch (message) {
    case WM_CLOSE:
      // Nobody but the program closes the mini-map, not even the system's close command.
      return 0;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_ACTIVATE:
      // Nothing of the mini-map may keep the activation, yet the web view's runtime gives its
      // own window the keyboard focus when the first page has loaded, which activates the
      // mini-map. It goes back where it came from, once this activation has finished.
      if (LOWORD(wparam) != WA_INACTIVE) {
        PostMessageW(handle, give_back_activation_message, 0, lparam);
      }
      return DefWindowProcW(handle, message, wparam, lparam);
    case give_back_activation_message:
      give_back_activation(handle, reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_DWMCOMPOSITIONCHANGED: take_transparency_from_content(handle); return 0;
    case WM_SIZE:
    case WM_MOVE:
      if (window != nullptr) window->fit_browser();
      return 0;
    case run_tasks_message:
      if (window != nullptr) {
        if (auto* no_page = dynamic_cast<NoPageHost*>(window->browser_.get())) no_page->run_tasks();
      }
      return 0;
    default: return DefWindowProcW(handle, message, wparam, lparam);
  }
}

}  // namespace fernwalk
