// The web-host seam on Microsoft's WebView2, inside one of the program's windows.
//
// What the window code uses, and all it needs:
//
//   create_webview2(window, options, [](std::unique_ptr<WebView2BrowserHost> host,
//                                       const WebView2Failure& failure) { ... });
//       Starts creating a web view that fills `window`'s client area. `done` runs exactly once,
//       on the window thread, from the message loop (never inside create_webview2): with the
//       host, or with no host and why (a sentence, and whether the runtime is missing). Without
//       a runtime the failure comes at once; with one, creation takes a moment and the message
//       loop must run meanwhile. A failure that may pass is retried (up to
//       webview2_creation_attempts in all); a creation that takes longer than
//       webview2_creation_timeout_ms fails. COM must be initialised on the thread as a
//       single-threaded apartment first.
//   host->fit_to_parent()
//       On WM_SIZE and WM_MOVE of the window: the web view takes the whole client area again
//       and learns where its window is now (for its pop-ups).
//
// Everything else is the BrowserHost seam (webhost.h): set_events, set_receiver and the
// document scripts before the first navigate. The web view's events, all six for either page,
// reach the WebViewEvents given to set_events. Developer tools, the status bar and host
// objects are off.
//
// The user-data folder is FERN_WEBVIEW_DATA when that is set (up to 260 characters), else the
// roaming application-data folder joined with the program's file name. Browser arguments come
// from WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which the web view reads itself.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webhost.h"

namespace fernwalk {

struct WebView2Shared;
class WebView2Tasks;

struct WebView2Options {
  // Where the WebView2 loader is kept (the program's data folder, which must exist).
  std::string loader_folder;
  // The mini-map's web view: a transparent background, no context menus, and a page drawn at
  // its window's DPI alone. The runtime draws at the monitor's scale times the user's text
  // scale, while the mini-map's window and shapes are sized by the DPI: a text size above 100 %
  // would cut its map off.
  bool minimap = false;
};

class WebView2BrowserHost : public BrowserHost {
 public:
  // `window_dpi_scale`: the page is drawn at its window's DPI alone (see WebView2Options).
  WebView2BrowserHost(HWND parent, std::shared_ptr<WebView2Tasks> tasks,
                      ICoreWebView2Controller* controller, ICoreWebView2* webview,
                      std::shared_ptr<WebView2Shared> shared, bool window_dpi_scale);
  ~WebView2BrowserHost() override;
  WebView2BrowserHost(const WebView2BrowserHost&) = delete;
  WebView2BrowserHost& operator=(const WebView2BrowserHost&) = delete;

  // The web view takes the parent window's whole client area and learns the window's place
  // (call on WM_SIZE and WM_MOVE); the mini-map's page is drawn at the DPI of the monitor the
  // window is on now.
  void fit_to_parent();

  void dispatch(std::function<void()> task) override;
  PageLanguage page_language() const override { return PageLanguage::script; }
  // Runs the script in the page; nothing waits for it and its result is dropped.
  void post_to_page(const std::string& script) override;
  // Navigations asked for before the script's addition completed wait for it.
  void add_document_script(const std::string& script) override;
  void set_receiver(PageReceiver& receiver) override;
  std::string source_url() const override;

  void navigate(const std::string& address) override;
  void set_html(const std::string& html) override;
  void set_events(WebViewEvents& events) override;
  void set_visible(bool visible) override;
  void focus() override;
  void set_zoom(double factor) override;
  std::optional<double> zoom() const override;
  // Every WebView2 runtime is a Chromium with WebRTC: the answer comes at once.
  void find_web_rtc(std::function<void(const WebRtcSupport&)> answer) override;

 private:
  void start_navigation(std::function<HRESULT()> navigation);

  HWND parent_;
  std::shared_ptr<WebView2Tasks> tasks_;
  ICoreWebView2Controller* controller_;
  ICoreWebView2* webview_;
  std::shared_ptr<WebView2Shared> shared_;
  bool window_dpi_scale_;
};

// Why no web view could be made.
struct WebView2Failure {
  // A sentence for the log and the player ("no WebView2 Runtime is installed (error 0x80070002)").
  std::string text;
  // The runtime is not there (the loader found none): the one failure that installing it mends.
  bool runtime_missing = false;
};

using WebView2Created =
    std::function<void(std::unique_ptr<WebView2BrowserHost> host, const WebView2Failure& failure)>;

// How often a creation that failed for a passing reason (a browser of the last run still
// closing, a busy system) starts again, and how long a creation may take before it counts as
// failed: a runtime that never answers must not leave a program without a window.
inline constexpr int webview2_creation_attempts = 5;
inline constexpr std::uint32_t webview2_creation_timeout_ms = 60000;

// How long to wait before the next attempt after `failed_attempts` attempts failed: the waits
// double from half a second, so the attempts span several seconds, the time a browser of the
// copy before (after an update or a recovery restart) takes to let go of the data folder.
std::uint32_t webview2_retry_delay_ms(int failed_attempts);

// The loader found no runtime, or one that was uninstalled: the failures that installing the
// runtime mends.
bool webview2_runtime_missing(HRESULT result);

// Whether a creation that failed with `result` may succeed when started again: not when the
// runtime is missing, the data folder is held by web views with other settings
// (ERROR_INVALID_STATE) or the creation was abandoned (E_ABORT).
bool webview2_failure_is_passing(HRESULT result);

void create_webview2(HWND parent, const WebView2Options& options, WebView2Created done);

// The user-data folder the web views use (see above).
std::string webview2_user_data_folder();

// A sentence for a failure of the web view's creation, with its code in hexadecimal.
std::string webview2_error_text(HRESULT result);

// Tasks handed to the window thread, run in order from its message loop: a message-only window
// of the host's own, woken by a private message. Any thread may post; the tasks run on the
// thread that made this.
class WebView2Tasks {
 public:
  // Null when the window cannot be made.
  static std::shared_ptr<WebView2Tasks> create();
  ~WebView2Tasks();
  WebView2Tasks(const WebView2Tasks&) = delete;
  WebView2Tasks& operator=(const WebView2Tasks&) = delete;

  void post(std::function<void()> task);
  // Runs `task` once, after `delay_ms`, from the loop; dropped when the queue goes first.
  void post_after(std::uint32_t delay_ms, std::function<void()> task);

 private:
  WebView2Tasks() = default;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_pending();

  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace fernwalk
