#include "shell/web_policy.h"

#include <optional>
#include <string>
#include <utility>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "bridge/commands.h"
#include "bridge/page_functions.h"
#include "foundation/diagnostic_log.h"
#include "foundation/processes.h"
#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "platform/desktop.h"
#include "update/site_url.h"

namespace fernwalk {
namespace {

// The pages that are no site's but the program's own: the offline page and an empty one.
bool own_document(std::string_view address) {
  return address == "about:blank" || address.starts_with("data:");
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The host the offline page names: the site's, as its base URL writes it.
std::string site_host() {
  const std::optional<SiteAddress> site = parse_site_url(site_base_url);
  return site ? site->host : std::string(site_base_url);
}

// The host (and port) of any address: between "://" (and any "user:password@") and the path,
// query or fragment, so that what is shown or logged never carries a sign-in.
std::string_view host_of(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return address;
  const std::string_view rest = address.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t user = authority.rfind('@');
  return user == std::string_view::npos ? authority : authority.substr(user + 1);
}

}  // namespace

std::string app_page_address() { return std::string(site_base_url) + "app/"; }

std::string start_address() { return app_page_address() + "?helper=" + program_version; }

std::string offline_page_html(std::string_view host, std::string_view tried, std::string_view why) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Fernwalk</title><style>"
      "body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
      "background:#121511;color:#e6e4da;font:15px/1.6 \"Segoe UI\",system-ui,sans-serif}"
      ".b{max-width:460px;background:#1e231d;border:1px solid #434b3a;border-radius:2px;"
      "padding:24px 28px}"
      "h1{font-size:19px;margin:0 0 8px}"
      "p{color:#a3aa95;margin:0 0 16px}"
      "button{background:#e6e4da;color:#14170f;border:none;border-radius:2px;padding:9px 16px;"
      "font-weight:600;cursor:pointer}"
      ".a{font-size:13px;overflow-wrap:anywhere}"
      "</style></head><body><div class=\"b\"><h1>Can't reach ";
  html += escape_html(host);
  html += "</h1><p class=\"a\">Tried ";
  html += escape_html(tried);
  html +=
      "</p><p>Fernwalk keeps following your position in the background and tries again every "
      "20 seconds.\n";
  html += is_loopback_host(host)
              ? "That address is on this computer: the site must run here (a development build "
                "of Fernwalk expects its development site)."
              : "Check your internet connection.";
  html += "</p>";
  if (!why.empty()) html += "<p>" + escape_html(why) + "</p>";
  html +=
      "<button onclick=\"window.fernRetry&&window.fernRetry()\">Try again now</button>"
      "</div></body></html>";
  return html;
}

bool start_recovered_copy() {
  const std::string program = current_program_path();
  if (program.empty()) return false;
  ProcessId pid = 0;
  std::uint32_t error = 0;
  return start_process(program, {"--recovered", std::to_string(current_process_id())}, false, pid,
                       error);
}

WebPolicy::WebPolicy(AppState& state, BrowserHost& browser, DesktopWindow& window, Desktop& desktop,
                     std::function<bool()> restart_program, std::function<std::uint64_t()> tick)
    : state_(state),
      browser_(browser),
      calls_(browser),
      window_(window),
      desktop_(desktop),
      restart_program_(std::move(restart_program)),
      tick_(std::move(tick)) {}

void WebPolicy::start() {
  load_page();
  window_.set_timer(timer_page_watchdog, page_watchdog_ms);
}

void WebPolicy::load_page() { load(start_address()); }

void WebPolicy::load(const std::string& address) {
  window_.kill_timer(timer_retry);
  state_.page.offline_shown = false;
  state_.page.page_ready = false;
  browser_.navigate(address);
}

void WebPolicy::show_offline_page(std::string_view why) {
  if (state_.page.offline_shown.exchange(true)) return;
  state_.page.page_ready = false;
  write_log("Site not reachable; showing the offline page");
  browser_.set_html(offline_page_html(site_host(), app_page_address(), why));
  // Each failed retry comes back here with the flag cleared by load_page, and arms it again.
  window_.set_timer(timer_retry, retry_period_ms);
}

bool WebPolicy::handle_timer(std::uint32_t id) {
  if (id != timer_retry && id != timer_page_watchdog) return false;
  if (state_.exiting.load()) return true;
  if (id == timer_retry) {
    load_page();
    return true;
  }
  // The watchdog fires once: a page that said hello in time needs nothing more.
  window_.kill_timer(timer_page_watchdog);
  if (!state_.page.page_ready.load()) {
    write_log("The page had not loaded after 20 s; loading it again");
    load_page();
  }
  return true;
}

bool WebPolicy::belongs_in_view(const std::string& source) const {
  return own_document(source) || address_on_site(source, site_base_url);
}

std::string WebPolicy::retry_from_page() {
  if (!belongs_in_view(browser_.source_url())) return "false";
  // As the retry timer would: queued behind what the window thread is doing, never inside the
  // page's call, which the navigation would otherwise cut short.
  browser_.dispatch([this] { handle_timer(timer_retry); });
  return "true";
}

void WebPolicy::open_in_browser(const std::string& address) {
  if (!address.starts_with("https://") && !address.starts_with("http://")) return;
  // Called from the web view's events, whose handlers must not run a message loop or wait on
  // the shell (WebView2 does not support it): the browser is started once the handler returned.
  browser_.dispatch([&desktop = desktop_, address] { desktop.open_address(address); });
}

bool WebPolicy::navigation_starting(const NavigationStart& navigation) {
  // A frame belongs to the page that holds it (a video, a captcha, a widget): the page chose to
  // show it there, and the player's browser is only for the pages the player goes to.
  if (!navigation.top_frame) return true;
  // A new navigation, not the next step of one that was redirected.
  if (!navigation.redirected) redirected_away_to_.clear();
  if (belongs_in_view(navigation.address)) return true;
  // A link the player followed from the page on show may lead elsewhere through a redirect,
  // and goes to the browser as any other link does.
  if (navigation.redirected && !state_.page.page_ready.load()) {
    // The site's own page, on its way in, was sent elsewhere (a login host, the bare domain of
    // a www address): not a page the player chose, so no browser tab, which every retry would
    // open again. It counts as one failed load of the site. Only the host is logged: the rest
    // of such an address may carry a sign-in token.
    write_log("The site's page was redirected away from the site, to " +
              std::string(host_of(navigation.address)));
    redirected_away_to_ = navigation.address;
    return false;
  }
  open_in_browser(navigation.address);
  return false;
}

void WebPolicy::new_window_requested(const std::string& address) { open_in_browser(address); }

void WebPolicy::content_loading() {
  // A new document has to say hello and ask for background updates again.
  state_.page.page_ready = false;
  state_.page.background_updates = false;
}

void WebPolicy::navigation_completed(const NavigationEnd& end) {
  if (end.success) return;
  // A load replaced by a newer one (the watchdog's reload, a second "Try again now") says
  // nothing about the site; the newer load reports for itself.
  if (end.superseded) return;
  const std::string redirected_to = std::move(redirected_away_to_);
  redirected_away_to_.clear();
  if (!redirected_to.empty()) {
    show_offline_page("The site sent Fernwalk on to " + std::string(host_of(redirected_to)) +
                      ", which Fernwalk does not open.");
    return;
  }
  const std::int32_t web_error_status = end.web_error_status;
  if (web_error_status == web_error_operation_canceled) {
    // A cancelled navigation (a link to the browser, a reload over a load) leaves a site page
    // as it was; only with nothing of the site shown is there nothing else to show.
    if (!address_on_site(browser_.source_url(), site_base_url) &&
        !state_.page.offline_shown.load()) {
      show_offline_page();
      return;
    }
    // The page stays, and all it was told holds; but a web view may have dropped what reached
    // it while the navigation was on its way, and nothing is sent again until something changes:
    // the page is brought up to date.
    if (state_.page.page_ready.load()) state_.page.snapshot_wanted = true;
    return;
  }
  write_log("Navigation failed, web error status " + std::to_string(web_error_status));
  show_offline_page();
}

PermissionState WebPolicy::permission_requested(const std::string& address, PermissionKind kind) {
  // WebView2 names the requester by its origin alone ("https://host", no path).
  const bool allowed =
      origin_is_site(address, site_base_url) &&
      (kind == PermissionKind::microphone || kind == PermissionKind::clipboard_read);
  if (kind == PermissionKind::microphone) {
    write_log(std::string("Microphone ") + (allowed ? "allowed" : "denied") + " for " + address);
  }
  return allowed ? PermissionState::allow : PermissionState::deny;
}

void WebPolicy::process_failed(std::int32_t kind) {
  write_log("Window browser failed, kind " + std::to_string(kind));
  switch (kind) {
    case process_failed_browser_exited:
      // One restart per chain: the restarted copy carries recovered_start.
      if (state_.page.recovered_start.load() || state_.exiting.load()) {
        write_log("Not restarting again (already recovered once)");
        return;
      }
      // At log-off the browser may end before the program hears that the session ends: a copy
      // started now would die with the session, and the quiet hand-over would skip the
      // Engine.ini exit step that the end of the session runs.
      if (state_.session_ending.load()) {
        write_log("Not restarting: the session is ending");
        return;
      }
      if (!restart_program_()) return;
      write_log("Restarting to recover the window");
      window_.post_message(WM_STEP_ASIDE, 0);
      return;
    case process_failed_render_exited: queue_reload(); return;
    case process_failed_render_unresponsive: {
      const std::uint64_t now = tick_();
      unresponsive_run_ =
          now - last_unresponsive_ >= unresponsive_run_ms ? 1 : unresponsive_run_ + 1;
      last_unresponsive_ = now;
      if (unresponsive_run_ < 3) return;
      unresponsive_run_ = 0;
      queue_reload();
      return;
    }
    default: return;
  }
}

// Whatever came before the reload, the offline page, the runtime's own error page or both, the
// app page that loads is the page again: the offline state and its retry timer go with it, or
// its pushes would be dropped until the next retry.
void WebPolicy::queue_reload() {
  browser_.dispatch([this] {
    if (state_.exiting.load()) return;
    load(app_page_address());
  });
}

void bind_main_page_functions(PageCalls& calls, AppContext& context,
                              std::function<std::string()> retry) {
  calls.bind("fernHello", [&context](std::string_view) { return fern_hello_main(context); });
  calls.bind("fernCommand",
             [&context](std::string_view arguments) { return handle_command(context, arguments); });
  calls.bind("fernRetry", [retry = std::move(retry)](std::string_view) { return retry(); });
}

void attach_main_page(AppContext& context, BrowserHost& browser, WebPolicy& policy) {
  browser.set_events(policy);
  bind_main_page_functions(policy.page_calls(), context,
                           [&policy] { return policy.retry_from_page(); });
  // Voice chat needs WebRTC, which some web engines lack (WebKitGTK builds without it): the
  // player finds the reason in the log, and the page in the host object.
  browser.find_web_rtc([&state = context.state](const WebRtcSupport& found) {
    state.page.web_rtc = found.available ? WebRtc::present : WebRtc::absent;
    write_log(found.available
                  ? "The web view has WebRTC (" + found.engine + "): voice chat can work"
                  : "The web view has no WebRTC (" + found.engine +
                        "): voice chat cannot work in it");
  });
}

}  // namespace fernwalk
