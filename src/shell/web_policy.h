// What the main window's web view may show and do: the companion site's app page loads there,
// every other web address goes to the user's browser, a site that cannot be reached gets the
// built-in offline page (retried every 20 s), the page may use the microphone and read the
// clipboard, and the program recovers when the browser's processes fail. Written once over the
// web-host and desktop seams; each platform's web view reports its events here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/page_calls.h"
#include "foundation/clock.h"
#include "platform/webhost.h"

namespace fernwalk {

struct AppContext;
struct AppState;
class Desktop;
class DesktopWindow;

// The main window's timers.
inline constexpr std::uint32_t timer_retry = 1;
inline constexpr std::uint32_t timer_page_watchdog = 7;
inline constexpr std::uint32_t retry_period_ms = 20000;
inline constexpr std::uint32_t page_watchdog_ms = 20000;

// A render process that stops answering three times with at most this long between two
// reports is given a fresh page.
inline constexpr std::uint64_t unresponsive_run_ms = 60000;

// site base URL + "app/".
std::string app_page_address();
// The app page + "?helper=" + the program version: what the page learns our version from.
std::string start_address();

// The offline page for a site on `host`, after `tried` could not be loaded, with `why` as a
// paragraph of its own when given (why the site's page is not shown); all are escaped for HTML.
// A site on this machine's loopback is no matter of the internet connection: the page says that
// the site must run on this computer instead.
std::string offline_page_html(std::string_view host, std::string_view tried,
                              std::string_view why = {});

// Starts a new copy of this program with "--recovered PID" (this process's id), which takes
// over once this copy has gone. False when it could not be started.
bool start_recovered_copy();

// The main page's policy. It lives as long as the web view reports to it, which is until the
// process ends: tasks it dispatches refer to it. Window thread only, except where noted.
class WebPolicy : public WebViewEvents {
 public:
  // `restart_program` starts the one copy that recovers from a dead browser process
  // (start_recovered_copy in every program; tests record). `tick` is the millisecond tick count.
  WebPolicy(AppState& state, BrowserHost& browser, DesktopWindow& window, Desktop& desktop,
            std::function<bool()> restart_program, std::function<std::uint64_t()> tick = tick_ms);

  // Loads the page for the first time and arms the page watchdog. Once, after the window is
  // shown.
  void start();

  // Kills the retry timer, forgets the offline page and the page's hello, and loads the start
  // address.
  void load_page();
  // Shows the offline page and arms the retry timer, unless it is showing already; `why`, when
  // given, is said on it.
  void show_offline_page(std::string_view why = {});

  // The main window's timers: the retry timer and the page watchdog. False for any other id,
  // which the window ignores.
  bool handle_timer(std::uint32_t id);

  // The offline page's "fernRetry": "true" when the page may ask (the offline page itself, or a
  // page of the site) and the retry is queued, else "false".
  std::string retry_from_page();

  // Opens http and https addresses in the user's browser, later on the window thread (never
  // inside the web view's event); anything else is dropped.
  void open_in_browser(const std::string& address);

  // The main page's bound functions, served for as long as the policy lives.
  PageCalls& page_calls() { return calls_; }

  // WebViewEvents
  bool navigation_starting(const NavigationStart& navigation) override;
  void new_window_requested(const std::string& address) override;
  void content_loading() override;
  void navigation_completed(const NavigationEnd& end) override;
  PermissionState permission_requested(const std::string& address, PermissionKind kind) override;
  void process_failed(std::int32_t kind) override;

 private:
  // Loads the app page again (without the version query), later on the window thread.
  void queue_reload();
  // Kills the retry timer, forgets the offline page and the page's hello, and loads `address`.
  void load(const std::string& address);
  // A page of the site or one of our own documents (about:blank, data:): what may load in the
  // web view, and what may ask for a retry.
  bool belongs_in_view(const std::string& address) const;

  AppState& state_;
  BrowserHost& browser_;
  PageCalls calls_;
  DesktopWindow& window_;
  Desktop& desktop_;
  std::function<bool()> restart_program_;
  std::function<std::uint64_t()> tick_;
  std::uint64_t last_unresponsive_ = 0;
  int unresponsive_run_ = 0;
  // Where the site's page was redirected away from the site, until that navigation ends.
  std::string redirected_away_to_;
};

// Binds the main page's functions into `calls`, the one list of them for every program:
// fernHello, fernCommand, and fernRetry, which `retry` answers (the offline page's button; a
// program that never shows that page answers ok).
void bind_main_page_functions(PageCalls& calls, AppContext& context,
                              std::function<std::string()> retry);

// Hands the main web view's events to `policy`, binds the main page's functions (fernHello,
// fernCommand and fernRetry) and asks the web view once whether it has WebRTC, which the host
// object then tells the page. Before the first navigation.
void attach_main_page(AppContext& context, BrowserHost& browser, WebPolicy& policy);

}  // namespace fernwalk
