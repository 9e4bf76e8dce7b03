// The web-host seam: what portable code may ask of a web view hosted in one of the program's
// windows. Each platform implements it (WebKitGTK, WebView2, the headless stdio bridge) and
// tests hand in fakes. Portable code writes every text in the page's language and reads what
// the page sends (bridge/page_calls.h); a backend only carries the texts (a web view evaluates
// a script in the page and hands back what the page posts, the stdio bridge writes and reads
// lines).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fernwalk {

// What a page reads. A web view runs scripts in it; the headless program's page is a peer on
// standard input and output that reads and writes JSON lines.
enum class PageLanguage { script, json_lines };

// Where the texts a page sends go: the program's side of the page's calls. Window thread only.
class PageReceiver {
 public:
  virtual ~PageReceiver() = default;
  // A text the page sent: a web view's posted message, a line of the stdio peer.
  virtual void page_sent(std::string_view text) = 0;
  // A new document began loading: the one on show, and whatever it still sends, is gone.
  virtual void document_replaced() = 0;
};

// A web view owned by the window thread. Other threads never call into it directly, except to
// hand it a task through `dispatch`. It only moves texts: what they say is the program's affair.
class WebHost {
 public:
  virtual ~WebHost() = default;

  // Runs `task` later on the window thread, in the order the tasks were handed in. Callable
  // from any thread; nothing waits for the task.
  virtual void dispatch(std::function<void()> task) = 0;

  virtual PageLanguage page_language() const = 0;

  // Hands the page one text in its language (a script to run, a line to write). Window thread
  // only; nothing waits for the page.
  virtual void post_to_page(const std::string& text) = 0;

  // Runs `script` in every document of the web view's own frame (never in frames inside it)
  // before the document's own scripts. Window thread, before the first navigation; a page that
  // reads lines has nothing to run it in.
  virtual void add_document_script(const std::string& script) = 0;

  // Where the page's texts go; `receiver` outlives the host's use of it. Window thread, before
  // the first navigation.
  virtual void set_receiver(PageReceiver& receiver) = 0;

  // The address of the page currently shown (UTF-8); empty before any page has loaded.
  // Bound functions check it before they serve a call.
  virtual std::string source_url() const = 0;
};

// A web view's page posts its texts through this message handler when the engine has one by
// name (WebKit's window.webkit.messageHandlers.NAME).
inline constexpr char page_message_handler[] = "fern";

// Permission kinds and answers, numbered as the Windows web view numbers them.
enum class PermissionKind : std::int32_t {
  unknown = 0,
  microphone = 1,
  camera = 2,
  geolocation = 3,
  notifications = 4,
  other_sensors = 5,
  clipboard_read = 6
};
enum class PermissionState : std::int32_t { default_state = 0, allow = 1, deny = 2 };

// Browser failures, numbered as the Windows web view numbers them.
inline constexpr std::int32_t process_failed_browser_exited = 0;
inline constexpr std::int32_t process_failed_render_exited = 1;
inline constexpr std::int32_t process_failed_render_unresponsive = 2;

// A navigation that did not complete because it was cancelled (the web view's status 14).
inline constexpr std::int32_t web_error_operation_canceled = 14;

// A navigation about to go ahead, of the web view's own document or of a frame inside it.
struct NavigationStart {
  std::string address;
  // The web view's own document. A frame (a video, a captcha, a widget of another site) belongs
  // to the page that holds it.
  bool top_frame = true;
  // The server answered the navigation's address with a redirect to `address`: the same
  // navigation goes on there unless it is cancelled now.
  bool redirected = false;
};

// How a navigation of the web view's own document ended.
struct NavigationEnd {
  bool success = false;
  // Meaningful only when `success` is false.
  std::int32_t web_error_status = 0;
  // Another document had been asked for, or had started loading, before this one ended: the
  // load that ended is not the one the web view is busy with.
  bool superseded = false;
};

// Whether pages in a web view have WebRTC (RTCPeerConnection), which the page's voice chat
// needs; `engine` names the web engine and its version, for the log.
struct WebRtcSupport {
  bool available = false;
  std::string engine;
};

// What a web view reports to the program. The backend calls these on the window thread; the
// program's portable policy answers (shell/web_policy.h for the main page).
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  // Before a navigation of the web view's own document or of a frame in it: false cancels it.
  virtual bool navigation_starting(const NavigationStart& navigation) = 0;
  // The page asked for a new window or tab; none is ever opened by the web view itself.
  virtual void new_window_requested(const std::string& address) = 0;
  // A new document starts loading (the navigation was committed).
  virtual void content_loading() = 0;
  // A navigation of the web view's own document ended.
  virtual void navigation_completed(const NavigationEnd& end) = 0;
  virtual PermissionState permission_requested(const std::string& address, PermissionKind kind) = 0;
  virtual void process_failed(std::int32_t kind) = 0;
  // A web view that is made asynchronously (WebView2) could not be made after all, for
  // `reason`: its host stays and shows nothing. A backend that makes its web view at once
  // reports a failure where it is made instead and never calls this.
  virtual void web_view_failed(const std::string& /*reason*/) {}
};

// A web view inside one of the program's windows, with everything the shell drives: the
// operations below are for the window thread only.
class BrowserHost : public WebHost {
 public:
  virtual void navigate(const std::string& address) = 0;
  // Shows `html` as the page (an about:blank or data: document, so the navigation policy lets it
  // through).
  virtual void set_html(const std::string& html) = 0;
  // Where the events go; set once, before the first navigation.
  virtual void set_events(WebViewEvents& events) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void focus() = 0;
  virtual void set_zoom(double factor) = 0;
  // The zoom factor the page is shown at now, the user's own (Ctrl + wheel) included; none where
  // the web view cannot tell.
  virtual std::optional<double> zoom() const { return std::nullopt; }
  // Finds out once whether the web view's pages have WebRTC: `answer` is called once, on the
  // window thread, as soon as the backend knows (a web view may only know once its first
  // document has loaded). A backend without a web engine never answers.
  virtual void find_web_rtc(std::function<void(const WebRtcSupport&)> answer) = 0;
};

}  // namespace fernwalk
