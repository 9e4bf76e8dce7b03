#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "shell/web_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/fake_browser_host.h"
#include "support/fake_desktop.h"
#include "update/site_url.h"

namespace fernwalk {
namespace {

using Calls = std::vector<std::string>;

// The main page's policy over a recording web view, window and desktop, attached as every
// program attaches it.
class WebPolicyTest : public testing::AppFixture {
 protected:
  // Attaching binds the page functions and asks the web view about WebRTC, so tests can use both
  // without calling `start`. The window's record is emptied afterwards because the tests compare
  // whole call lists, and anything left from attaching would show up in them.
  WebPolicyTest() {
    state.windows.main_web_view = &browser;
    attach_main_page(context, browser, policy);
    window.calls.clear();
  }

  // Matches the message up to the end of its line. The space before it and the line break after it
  // keep "kind 5" from being found in "kind 50".
  bool logged(const std::string& line) const {
    return log_lines().find(" " + line + "\r\n") != std::string::npos;
  }
  // Counts whole messages as `logged` finds them. The search goes on one character past the last
  // match, so it moves forward and ends at `npos`.
  int times_logged(const std::string& line) const {
    const std::string text = log_lines();
    int count = 0;
    for (std::size_t at = text.find(" " + line + "\r\n"); at != std::string::npos;
         at = text.find(" " + line + "\r\n", at + 1)) {
      ++count;
    }
    return count;
  }
  // The base address already ends in a slash, so `path` must come without a leading one.
  std::string site(const std::string& path) const { return std::string(site_base_url) + path; }
  // What the fake records for a full load of the app page: by `start`, the watchdog, the retry
  // timer or the retry button. Recovery from a dead or hung page process uses the plain "app/"
  // address instead, so the two can be told apart.
  std::string navigate_start() const {
    return "navigate " + site("app/?helper=") + program_version;
  }

  testing::FakeBrowserHost browser;
  std::vector<std::string> desktop_events;
  // The desktop's callback writes to `desktop_events`, and the policy below takes references to
  // the browser and the desktop. Members are built in the order they are declared and destroyed in
  // reverse, so `policy` has to stay after what it refers to.
  testing::FakeDesktop desktop{[this](std::string event) { desktop_events.push_back(event); }};
  int restarts = 0;
  bool restart_works = true;
  // The policy's clock in milliseconds. It stands still until a test moves it.
  std::uint64_t now = 5000;
  WebPolicy policy{state,
                   browser,
                   window,
                   desktop,
                   [this] {
                     ++restarts;
                     return restart_works;
                   },
                   [this] { return now; }};
};

// Both flags are set beforehand, so the test fails if `start` leaves either alone. It stops a
// pending retry and then gives the page 20000 ms to report in.
TEST_F(WebPolicyTest, StartLoadsTheVersionedAppPageAndArmsTheWatchdog) {
  state.page.offline_shown = true;
  state.page.page_ready = true;
  policy.start();
  EXPECT_EQ(browser.calls, (Calls{navigate_start()}));
  EXPECT_EQ(window.calls, (Calls{"kill 1", "timer 7 20000"}));
  EXPECT_FALSE(state.page.offline_shown.load());
  EXPECT_FALSE(state.page.page_ready.load());
  EXPECT_EQ(browser.events, &policy);
}

// The watchdog fires once: it stops its own timer in both cases. The reload it makes stops timer 1
// but does not arm timer 7 again, which is why no "timer 7" follows the two kills.
TEST_F(WebPolicyTest, WatchdogReloadsOnlyAPageThatNeverSaidHello) {
  state.page.page_ready = true;
  EXPECT_TRUE(policy.handle_timer(timer_page_watchdog));
  EXPECT_EQ(window.calls, (Calls{"kill 7"}));
  EXPECT_TRUE(browser.calls.empty());

  window.calls.clear();
  state.page.page_ready = false;
  EXPECT_TRUE(policy.handle_timer(timer_page_watchdog));
  EXPECT_EQ(window.calls, (Calls{"kill 7", "kill 1"}));
  EXPECT_EQ(browser.calls, (Calls{navigate_start()}));
  EXPECT_TRUE(logged("The page had not loaded after 20 s; loading it again"));

  // Not one of ours: ignored.
  window.calls.clear();
  browser.calls.clear();
  EXPECT_FALSE(policy.handle_timer(2));
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(browser.calls.empty());
}

TEST_F(WebPolicyTest, OnlyTheSiteAndTheProgramsOwnDocumentsLoadInTheWindow) {
  // The base address without its final slash. Adding ".example.com" then makes the site's host the
  // start of a longer one, and adding "@example.com" turns it into the user name of another host.
  // A plain prefix check against this shorter text would accept both.
  const std::string origin(site_base_url, std::string(site_base_url).size() - 1);
  struct Case {
    std::string address;
    bool proceeds;
    bool to_browser;
  };
  const Case cases[] = {
      {site("app/"), true, false},
      {site("app/?helper=0.3.17#map"), true, false},
      {"about:blank", true, false},
      {"data:text/html,<p>offline</p>", true, false},
      {"https://example.com/guide", false, true},
      {"http://example.com/", false, true},
      // Look-alikes of the site's origin are other web addresses.
      {origin + ".example.com/app/", false, true},
      {origin + "@example.com/app/", false, true},
      // Other schemes are neither followed nor opened.
      {"mailto:someone@example.com", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"HTTPS://example.com/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    desktop_events.clear();
    // Only the address is given, which stands for the page itself navigating. The test of frames
    // below passes false as the second field and gets a different answer for the same mailto
    // address.
    EXPECT_EQ(policy.navigation_starting({c.address}), c.proceeds);
    // The browser starts after the event's handler has returned, never inside it.
    EXPECT_TRUE(desktop_events.empty());
    browser.run_pending();
    EXPECT_EQ(desktop_events, c.to_browser ? Calls{"browser " + c.address} : Calls{});
  }
  // The policy answers through its return value. It starts no navigation of its own here, not even
  // for an address it turns down.
  EXPECT_TRUE(browser.calls.empty());
}

// The page decides what its frames show: a frame of another site (a video, a captcha) loads in
// it, and neither reaches the browser nor stops the page.
TEST_F(WebPolicyTest, FramesLoadWhateverThePageHoldsAndNeverReachTheBrowser) {
  for (const std::string& address :
       {std::string("https://www.example.com/embed/video"), site("app/frame.html"),
        std::string("about:blank"), std::string("mailto:someone@example.com")}) {
    SCOPED_TRACE(address);
    EXPECT_TRUE(policy.navigation_starting({address, false}));
  }
  EXPECT_TRUE(desktop_events.empty());
  EXPECT_TRUE(browser.calls.empty());
}

// Only the failure of the load in progress may show the offline page: one replaced by a newer
// load (the watchdog's reload, a second "Try again now") reports cancelled when it is dropped.
TEST_F(WebPolicyTest, AFailureOfAReplacedLoadChangesNothing) {
  // What is on show when the program loads the page again: nothing yet (the watchdog over a
  // first load), or the offline page (its "Try again now" while a retry is still loading).
  for (const std::string& source : {std::string(), std::string("about:blank")}) {
    SCOPED_TRACE(source);
    browser.source = source;
    // Puts a newer load in progress, as the watchdog or the retry button would. Its own navigation
    // and timer calls are cleared next, so whatever is recorded later comes from the reports about
    // the older load.
    policy.load_page();
    browser.calls.clear();
    window.calls.clear();
    // The third field marks the report as one about a replaced load. A real error (2) must be
    // ignored just like a cancellation, or the offline page would cover the load that is still
    // running.
    for (const std::int32_t status : {web_error_operation_canceled, 2}) {
      policy.navigation_completed({false, status, true});
    }
    EXPECT_TRUE(browser.calls.empty());
    EXPECT_TRUE(window.calls.empty());
    EXPECT_FALSE(state.page.offline_shown.load());
  }
  EXPECT_FALSE(logged("Site not reachable; showing the offline page"));
}

// Even the site's own address opens in the browser when a new window is asked for. Three requests
// leave two events, in the order they were made, because the mail address is dropped.
TEST_F(WebPolicyTest, NewWindowsGoToTheBrowserOrNowhere) {
  policy.new_window_requested("https://example.com/a");
  policy.new_window_requested(site("app/"));
  policy.new_window_requested("mailto:someone@example.com");
  EXPECT_TRUE(desktop_events.empty());
  browser.run_pending();
  EXPECT_EQ(desktop_events, (Calls{"browser https://example.com/a", "browser " + site("app/")}));
  EXPECT_TRUE(browser.calls.empty());
}

// Both flags describe the document that is being replaced. The tracker holds its messages back
// while `page_ready` is false, so clearing it keeps them from a document that has not yet said
// hello.
TEST_F(WebPolicyTest, ANewDocumentMustSayHelloAndAskForUpdatesAgain) {
  state.page.page_ready = true;
  state.page.background_updates = true;
  policy.content_loading();
  EXPECT_FALSE(state.page.page_ready.load());
  EXPECT_FALSE(state.page.background_updates.load());
}

TEST_F(WebPolicyTest, OfflinePageNamesTheSiteAndRetriesEvery20Seconds) {
  browser.source = "";
  state.page.page_ready = true;
  policy.navigation_completed({false, 2});
  EXPECT_TRUE(state.page.offline_shown.load());
  EXPECT_FALSE(state.page.page_ready.load());
  EXPECT_EQ(browser.calls, (Calls{"html"}));
  EXPECT_EQ(window.calls, (Calls{"timer 1 20000"}));
  EXPECT_TRUE(logged("Navigation failed, web error status 2"));
  EXPECT_TRUE(logged("Site not reachable; showing the offline page"));

  const std::optional<SiteAddress> address = parse_site_url(site_base_url);
  ASSERT_TRUE(address);
  const std::string& html = browser.html;
  for (const std::string& part : {
           std::string("<!DOCTYPE html>"),
           std::string("<meta charset=\"utf-8\"><title>Fernwalk</title>"),
           std::string("body{margin:0;height:100vh;display:flex;align-items:center;justify-content:"
                       "center;background:#121511;color:#e6e4da;font:15px/1.6 \"Segoe UI\","
                       "system-ui,sans-serif}"),
           std::string(".b{max-width:460px;background:#1e231d;border:1px solid #434b3a;"
                       "border-radius:2px;padding:24px 28px}"),
           std::string("h1{font-size:19px;margin:0 0 8px}"),
           std::string("p{color:#a3aa95;margin:0 0 16px}"),
           std::string("button{background:#e6e4da;color:#14170f;border:none;border-radius:2px;"
                       "padding:9px 16px;font-weight:600;cursor:pointer}"),
           "<div class=\"b\"><h1>Can't reach " + address->host + "</h1>",
           "<p class=\"a\">Tried " + app_page_address() + "</p>",
           // This build's site is on loopback; the reason given for one elsewhere has a test
           // of its own.
           std::string("<p>Fernwalk keeps following your position in the background and tries "
                       "again every 20 seconds.\n"),
           std::string("<button onclick=\"window.fernRetry&&window.fernRetry()\">Try again "
                       "now</button></div>"),
       }) {
    EXPECT_NE(html.find(part), std::string::npos) << part << "\nin\n" << html;
  }

  // Further failures while it shows: logged, but neither shown nor armed again.
  policy.navigation_completed({false, 9});
  policy.navigation_completed({false, web_error_operation_canceled});
  EXPECT_EQ(browser.calls, (Calls{"html"}));
  EXPECT_EQ(window.calls, (Calls{"timer 1 20000"}));
  EXPECT_TRUE(logged("Navigation failed, web error status 9"));
  EXPECT_EQ(times_logged("Site not reachable; showing the offline page"), 1);

  // The timer tries the site again; a new failure brings the page back with the timer.
  EXPECT_TRUE(policy.handle_timer(timer_retry));
  EXPECT_FALSE(state.page.offline_shown.load());
  policy.navigation_completed({false, 2});
  EXPECT_EQ(browser.calls, (Calls{"html", navigate_start(), "html"}));
  EXPECT_EQ(window.calls, (Calls{"timer 1 20000", "kill 1", "timer 1 20000"}));
  EXPECT_EQ(times_logged("Site not reachable; showing the offline page"), 2);

  // A load that worked changes nothing.
  policy.navigation_completed({true, 2});
  EXPECT_EQ(browser.calls.size(), 3u);
}

TEST_F(WebPolicyTest, OfflinePageEscapesTheHostAndTheAddress) {
  const std::string html = offline_page_html("a<b>&\"'", "https://a<b>/app/");
  EXPECT_NE(html.find("<h1>Can't reach a&lt;b&gt;&amp;&quot;&#39;</h1>"), std::string::npos);
  EXPECT_NE(html.find("Tried https://a&lt;b&gt;/app/"), std::string::npos);
}

// The internet connection is blamed only for a site out there.
TEST_F(WebPolicyTest, OfflinePageBlamesTheConnectionOnlyForASiteElsewhere) {
  struct Case {
    std::string host;
    bool blames_connection;
  };
  const Case cases[] = {
      {"fernwalk.example", true}, {"127.0.0.1", false}, {"localhost", false}, {"::1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string html = offline_page_html(c.host, "http://" + c.host + "/app/");
    EXPECT_EQ(html.find("Check your internet connection.") != std::string::npos,
              c.blames_connection);
    EXPECT_EQ(html.find("the site must run here") != std::string::npos, !c.blames_connection);
  }
}

TEST_F(WebPolicyTest, ACancelledNavigationShowsTheOfflinePageOnlyWithNothingOfTheSite) {
  struct Case {
    std::string source;
    bool offline_already;
    bool shows;
  };
  const Case cases[] = {
      {site("app/"), false, false},  // a link handed to the browser: the page stays
      {"", false, true},             // the first load was cancelled
      {"https://example.com/", false, true},
      {"about:blank", true, false},  // the offline page already shows
  };
  // The policy and its flags live on from case to case, and a case that shows the page leaves
  // `offline_shown` set. It is therefore set anew each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    browser.source = c.source;
    browser.calls.clear();
    state.page.offline_shown = c.offline_already;
    policy.navigation_completed({false, web_error_operation_canceled});
    EXPECT_EQ(browser.calls, c.shows ? Calls{"html"} : Calls{});
  }
  // A cancellation is not logged as a failed navigation, whether or not it brings up the offline
  // page.
  EXPECT_EQ(log_lines().find("Navigation failed"), std::string::npos);
}

// A navigation refused while the site's page shows leaves that page; whatever the web view may
// have dropped meanwhile is made good with a snapshot, for a page that is listening.
TEST_F(WebPolicyTest, APageLeftInPlaceByARefusedNavigationIsBroughtUpToDate) {
  browser.source = site("app/");
  for (const bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    state.page.page_ready = ready;
    state.page.snapshot_wanted = false;
    EXPECT_FALSE(policy.navigation_starting({"https://example.com/", true}));
    policy.navigation_completed({false, web_error_operation_canceled});
    EXPECT_EQ(state.page.snapshot_wanted.load(), ready);
    EXPECT_EQ(state.page.page_ready.load(), ready);
  }
}

TEST_F(WebPolicyTest, RetryButtonServesTheOfflinePageAndTheSiteOnly) {
  struct Case {
    std::string source;
    std::string reply;
  };
  const Case cases[] = {
      {"about:blank", "true"}, {"data:text/html;charset=utf-8,%3C!DOCTYPE", "true"},
      {site("app/"), "true"},  {"https://example.com/", "false"},
      {"", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    browser.source = c.source;
    browser.calls.clear();
    window.calls.clear();
    state.page.offline_shown = true;
    EXPECT_EQ(browser.call("fernRetry"), c.reply);
    // Queued, not run inside the page's call.
    EXPECT_TRUE(browser.calls.empty());
    // A refused call queues nothing at all, so the count of tasks run is 0 and not merely a task
    // without effect.
    EXPECT_EQ(browser.run_pending(), c.reply == "true" ? 1u : 0u);
    if (c.reply == "true") {
      EXPECT_EQ(browser.calls, (Calls{navigate_start()}));
      // A retry stops timer 1 but leaves the watchdog unarmed, unlike `start`.
      EXPECT_EQ(window.calls, (Calls{"kill 1"}));
      EXPECT_FALSE(state.page.offline_shown.load());
    } else {
      EXPECT_TRUE(browser.calls.empty());
    }
  }

  // Once the program exits, a queued retry does nothing.
  browser.source = "about:blank";
  browser.calls.clear();
  EXPECT_EQ(browser.call("fernRetry"), "true");
  // Set after the call was accepted, so the queued task must look at `exiting` when it runs and
  // not when it is queued.
  state.exiting = true;
  browser.run_pending();
  EXPECT_TRUE(browser.calls.empty());
}

// The site must be the page on show, or the functions answer that the call is not allowed.
// `fernHello` sets the flag that the watchdog looks at, and `fernCommand` takes its arguments as a
// JSON array, the command's name first.
TEST_F(WebPolicyTest, TheOtherPageFunctionsAreBound) {
  browser.source = site("app/");
  EXPECT_EQ(browser.call("fernHello").find("not allowed"), std::string::npos);
  EXPECT_TRUE(state.page.page_ready.load());
  EXPECT_NE(browser.call("fernCommand", R"(["setCloseToTray",{"on":true}])"), "unbound");
  EXPECT_TRUE(settings.CloseToTray);
}

// The page sees three values: null until the web view has answered, then false or true. The value
// is looked up at each `fernHello`, so a later answer replaces an earlier one.
TEST_F(WebPolicyTest, WhatTheWebViewSaysOfWebRtcReachesTheLogAndTheHostObject) {
  ASSERT_TRUE(browser.web_rtc_answer);
  browser.source = site("app/");
  EXPECT_NE(browser.call("fernHello").find(R"("webrtc":null)"), std::string::npos);

  browser.web_rtc_answer({false, "WebKitGTK 2.50.6"});
  EXPECT_EQ(state.page.web_rtc.load(), WebRtc::absent);
  EXPECT_TRUE(
      logged("The web view has no WebRTC (WebKitGTK 2.50.6): voice chat cannot work in it"));
  EXPECT_NE(browser.call("fernHello").find(R"("webrtc":false)"), std::string::npos);

  browser.web_rtc_answer({true, "WebView2"});
  EXPECT_NE(browser.call("fernHello").find(R"("webrtc":true)"), std::string::npos);
  EXPECT_TRUE(logged("The web view has WebRTC (WebView2): voice chat can work"));
}

TEST_F(WebPolicyTest, GrantsTheMicrophoneAndClipboardToTheSiteOnly) {
  struct Case {
    std::string address;
    PermissionKind kind;
    PermissionState answer;
  };
  const std::string foreign = "https://example.com/app/";
  const std::string origin(site_base_url, std::string(site_base_url).size() - 1);
  const Case cases[] = {
      {site("app/"), PermissionKind::microphone, PermissionState::allow},
      // WebView2 names the requester by its origin alone.
      {origin, PermissionKind::microphone, PermissionState::allow},
      {origin, PermissionKind::camera, PermissionState::deny},
      {origin + "0", PermissionKind::microphone, PermissionState::deny},
      {origin + ".example.com", PermissionKind::microphone, PermissionState::deny},
      {"https://example.com", PermissionKind::microphone, PermissionState::deny},
      {site("app/"), PermissionKind::clipboard_read, PermissionState::allow},
      {site("app/"), PermissionKind::camera, PermissionState::deny},
      {site("app/"), PermissionKind::geolocation, PermissionState::deny},
      {site("app/"), PermissionKind::notifications, PermissionState::deny},
      {site("app/"), PermissionKind::other_sensors, PermissionState::deny},
      {site("app/"), PermissionKind::unknown, PermissionState::deny},
      {foreign, PermissionKind::microphone, PermissionState::deny},
      {foreign, PermissionKind::clipboard_read, PermissionState::deny},
      {"about:blank", PermissionKind::microphone, PermissionState::deny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + std::to_string(static_cast<int>(c.kind)));
    EXPECT_EQ(policy.permission_requested(c.address, c.kind), c.answer);
  }
  const std::string lines = log_lines();
  // Only the microphone is logged, with the requesting address.
  EXPECT_EQ(times_logged("Microphone allowed for " + site("app/")), 1);
  EXPECT_EQ(times_logged("Microphone allowed for " + origin), 1);
  EXPECT_EQ(times_logged("Microphone denied for " + foreign), 1);
  EXPECT_EQ(times_logged("Microphone denied for about:blank"), 1);
  EXPECT_EQ(lines.find("Camera"), std::string::npos);
  int line_count = 0;
  for (const char c : lines) line_count += c == '\n';
  EXPECT_EQ(line_count, 7) << lines;
}

// The message that makes this copy step aside is posted only because the restart callback returned
// true.
TEST_F(WebPolicyTest, ADeadBrowserRestartsTheProgramOnce) {
  policy.process_failed(process_failed_browser_exited);
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(logged("Window browser failed, kind 0"));
  EXPECT_TRUE(logged("Restarting to recover the window"));
  EXPECT_EQ(window.posts(), (std::vector<testing::FakeDesktopWindow::Post>{{WM_STEP_ASIDE, 0}}));
}

// Nothing is posted when the restart fails: if this copy stepped aside too, no copy would be left.
TEST_F(WebPolicyTest, ARestartThatFailsLeavesThisCopyRunning) {
  restart_works = false;
  policy.process_failed(process_failed_browser_exited);
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(logged("Restarting to recover the window"));
  EXPECT_TRUE(window.posts().empty());
}

TEST_F(WebPolicyTest, ARecoveredOrExitingCopyDoesNotRestartAgain) {
  // The first round is recovered but not exiting, the second exiting but not recovered, so each
  // flag is shown to be enough alone. Both log the same line.
  for (const bool recovered : {true, false}) {
    state.page.recovered_start = recovered;
    state.exiting = !recovered;
    policy.process_failed(process_failed_browser_exited);
  }
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(times_logged("Not restarting again (already recovered once)"), 2);
  EXPECT_TRUE(window.posts().empty());
  EXPECT_TRUE(browser.calls.empty());
}

// The runtime shows its own error page after the renderer died, a failing navigation that may
// end before or after the program's reload: whichever, and whether or not the offline page was
// up, the app page comes back as the page, whose pushes are not dropped as the offline page's.
TEST_F(WebPolicyTest, ADeadRenderProcessGetsTheAppPageAgain) {
  for (const bool error_page_first : {true, false}) {
    SCOPED_TRACE(error_page_first ? "error page first" : "reload first");
    browser.calls.clear();
    window.calls.clear();
    policy.show_offline_page();
    browser.calls.clear();
    const NavigationEnd error_page{false, 0, false};
    if (error_page_first) policy.navigation_completed(error_page);
    policy.process_failed(process_failed_render_exited);
    EXPECT_TRUE(logged("Window browser failed, kind 1"));
    browser.run_pending();
    // Replaced by the reload, the error page's end is one of a load that was superseded.
    if (!error_page_first) policy.navigation_completed({false, 0, true});
    EXPECT_EQ(browser.calls.back(), "navigate " + site("app/"));
    EXPECT_FALSE(state.page.offline_shown.load());
    EXPECT_EQ(window.calls.back(), "kill 1");  // no retry of the site that is back
    policy.content_loading();
    browser.source = site("app/");
    EXPECT_EQ(browser.call("fernHello").rfind("{\"t\":\"snapshot\"", 0), 0u);
    EXPECT_TRUE(state.page.page_ready.load());
  }

  // Not once the program exits.
  browser.calls.clear();
  policy.process_failed(process_failed_render_exited);
  state.exiting = true;
  browser.run_pending();
  EXPECT_TRUE(browser.calls.empty());
}

// A redirect raises the navigation's start again. One within the site is followed; one that
// leaves it (a login host, the bare domain of a www address) is one failed load of the site,
// said on the offline page, and opens no browser tab (which every retry would open again).
TEST_F(WebPolicyTest, ARedirectAwayFromTheSiteIsAFailedLoadAndOpensNoBrowser) {
  EXPECT_TRUE(policy.navigation_starting({site("app/?helper=0.3.17"), true, false}));
  EXPECT_TRUE(policy.navigation_starting({site("app/en/"), true, true}));
  EXPECT_FALSE(policy.navigation_starting({"https://login.example.com/sso?next=app", true, true}));
  browser.run_pending();
  EXPECT_TRUE(desktop_events.empty());
  EXPECT_TRUE(logged("The site's page was redirected away from the site, to login.example.com"));
  EXPECT_EQ(log_lines().find("sso?next=app"), std::string::npos);

  policy.navigation_completed({false, web_error_operation_canceled, false});
  EXPECT_TRUE(state.page.offline_shown.load());
  EXPECT_EQ(browser.calls.back(), "html");
  EXPECT_NE(browser.html.find("<p>The site sent Fernwalk on to login.example.com, which Fernwalk "
                              "does not open.</p>"),
            std::string::npos);
  EXPECT_EQ(window.calls, (Calls{"timer 1 20000"}));

  // The next load is a load of its own: a plain failure does not say that again.
  policy.load_page();
  policy.navigation_starting({site("app/?helper=0.3.17"), true, false});
  browser.calls.clear();
  policy.navigation_completed({false, 2, false});
  EXPECT_EQ(browser.calls, (Calls{"html"}));
  EXPECT_EQ(browser.html.find("sent Fernwalk"), std::string::npos);

  // A link the player follows from the page on show, redirected away, goes to the browser.
  state.page.offline_shown = false;
  state.page.page_ready = true;
  browser.source = site("app/");
  browser.calls.clear();
  EXPECT_TRUE(policy.navigation_starting({site("go/discord"), true, false}));
  EXPECT_FALSE(policy.navigation_starting({"https://discord.example/invite", true, true}));
  browser.run_pending();
  EXPECT_EQ(desktop_events.back(), "browser https://discord.example/invite");
  policy.navigation_completed({false, web_error_operation_canceled, false});
  EXPECT_FALSE(state.page.offline_shown.load());
}

TEST_F(WebPolicyTest, ThreeUnresponsiveReportsWithinAMinuteOfEachOtherReload) {
  struct Case {
    std::vector<std::uint64_t> seconds;  // when each report came
    std::vector<bool> reloads;           // after each report
  };
  // Each gap is measured from the report before it, not from the first of the run. With 0, 59 and
  // 118 both gaps are 59 s, so the third reloads although the run spans almost two minutes. A
  // reload also ends the run: 150 counts as the first of a new one, and of six reports 10 s apart
  // the third and the sixth reload.
  const Case cases[] = {
      {{0, 30, 59}, {false, false, true}},
      // 30 s apart, then 70 s after the second: the third starts a new run.
      {{0, 30, 100}, {false, false, false}},
      // A full minute is a new run.
      {{0, 60, 61}, {false, false, false}},
      {{0, 59, 118, 150}, {false, false, true, false}},
      {{0, 10, 20, 30, 40, 50}, {false, false, true, false, false, true}},
  };
  std::uint64_t start = 1'000'000;
  for (const Case& c : cases) {
    // A new policy for each case starts with no reports counted. Its restart callback is never
    // needed, as an unresponsive page is only loaded again.
    WebPolicy fresh{state, browser, window, desktop, [] { return true; }, [this] { return now; }};
    for (std::size_t i = 0; i < c.seconds.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "report at " << c.seconds[i] << " s");
      now = start + c.seconds[i] * 1000;
      browser.calls.clear();
      fresh.process_failed(process_failed_render_unresponsive);
      browser.run_pending();
      EXPECT_EQ(browser.calls, c.reloads[i] ? Calls{"navigate " + site("app/")} : Calls{});
    }
    start += 10'000'000;
  }
  EXPECT_TRUE(logged("Window browser failed, kind 2"));
}

TEST_F(WebPolicyTest, OtherFailuresAreOnlyLogged) {
  policy.process_failed(5);
  // Runs whatever might have been queued, so the checks below also rule out a delayed reload.
  browser.run_pending();
  EXPECT_TRUE(logged("Window browser failed, kind 5"));
  EXPECT_TRUE(browser.calls.empty());
  EXPECT_TRUE(window.posts().empty());
  EXPECT_EQ(restarts, 0);
}

}  // namespace
}  // namespace fernwalk
