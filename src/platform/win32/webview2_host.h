// The web-host seam on Microsoft's WebView2, inside one of the program's windows.
//
// What the window code uses, and all it needs:
//
//   create_webview2(window, options, [](std::unique_ptr<WebView2BrowserHost> host,
//                                       std::string error_text) { ... });
//       Starts creating a web view that fills `window`'s client area. `done` runs exactly once,
//       on the window thread, from the message loop (never inside create_webview2): with the
//       host, or with no host and a sentence saying why ("no WebView2 Runtime is installed
//       (error 0x80070002)"), which the program logs after "WebView2 failed: ". Without a
//       runtime the failure comes at once; with one, creation takes a moment and the message
//       loop must run meanwhile. COM must be initialised on the thread as a single-threaded
//       apartment first.
//   host->fit_to_parent()
//       On WM_SIZE of the window: the web view takes the whole client area again.
//
// Everything else is the BrowserHost seam (webhost.h): set_events and bind before the first
// navigate. The web view's events reach the WebViewEvents given to set_events: the main page
// reports all six, the mini-map's page (options.mini_map) navigation starting, new window,
// content loading and navigation completed. Developer tools, the status bar and host objects
// are off.
//
// The user-data folder is FERN_WEBVIEW_DATA when that is set (up to 260 characters), else the
// roaming application-data folder joined with the program's file name. Browser arguments come
// from WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which the web view reads itself.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/webhost.h"

namespace fernwalk {

struct WebView2Shared;
class WebView2Tasks;

struct WebView2Options {
  // Where the WebView2 loader is kept (the program's data folder, which must exist).
  std::string loader_folder;
  // The mini-map's web view: a transparent background, no context menus, and only the events
  // its page needs.
  bool mini_map = false;
};

class WebView2BrowserHost : public BrowserHost {
 public:
  WebView2BrowserHost(HWND parent, std::shared_ptr<WebView2Tasks> tasks,
                      ICoreWebView2Controller* controller, ICoreWebView2* webview,
                      std::shared_ptr<WebView2Shared> shared);
  ~WebView2BrowserHost() override;
  WebView2BrowserHost(const WebView2BrowserHost&) = delete;
  WebView2BrowserHost& operator=(const WebView2BrowserHost&) = delete;

  // The web view takes the parent window's whole client area (call on WM_SIZE).
  void fit_to_parent();

  // Runs `script` in the page; nothing waits for it and its result is dropped.
  void evaluate(const std::string& script);

  void dispatch(std::function<void()> task) override;
  void send_messages(const std::vector<std::string>& batch) override;
  void send_push_to_talk(bool down) override;
  std::string source_url() const override;

  void navigate(const std::string& address) override;
  void set_html(const std::string& html) override;
  void bind(const std::string& name, BoundFunction function) override;
  void set_events(WebViewEvents& events) override;
  void set_visible(bool visible) override;
  void focus() override;
  void set_zoom(double factor) override;
  // Every WebView2 runtime is a Chromium with WebRTC: the answer comes at once.
  void find_web_rtc(std::function<void(const WebRtcSupport&)> answer) override;

 private:
  void start_navigation(std::function<HRESULT()> navigation);

  HWND parent_;
  std::shared_ptr<WebView2Tasks> tasks_;
  ICoreWebView2Controller* controller_;
  ICoreWebView2* webview_;
  std::shared_ptr<WebView2Shared> shared_;
};

using WebView2Created =
    std::function<void(std::unique_ptr<WebView2BrowserHost> host, std::string error_text)>;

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

 private:
  WebView2Tasks() = default;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_pending();

  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace fernwalk
