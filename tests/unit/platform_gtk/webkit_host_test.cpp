#include "platform/gtk/webkit_host.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/page_calls.h"
#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/gtk_overlay_desktop.h"
#include "support/temp_folder.h"
#include "unit/platform_gtk/gtk_test_support.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;
using testing::run_for;
using testing::run_until;

// Lets about:blank and data: documents load and refuses every other address, like the program's
// policy does for foreign sites; records everything it hears.
class RecordingEvents : public WebViewEvents {
 public:
  // Addresses are recorded before the decision, so refused ones appear here too.
  std::vector<std::string> starting;  // the page's own navigations
  std::vector<std::string> frames;    // its frames'
  std::vector<std::string> new_windows;
  int loading = 0;
  std::vector<std::pair<bool, std::int32_t>> completed;
  // A failed end is recorded both here and in completed, so a count of completed covers every end.
  std::vector<std::pair<std::int32_t, bool>> failed;  // status, superseded
  std::vector<std::pair<std::string, PermissionKind>> permissions;
  std::vector<std::int32_t> failures;

  // One more kind of address that may load.
  std::string allowed_prefix = "about:";

  // Frames return before the prefixes are looked at, so the address policy binds only the page's
  // own navigations.
  bool navigation_starting(const NavigationStart& navigation) override {
    const std::string& address = navigation.address;
    if (!navigation.top_frame) {
      frames.push_back(address);
      return true;
    }
    starting.push_back(address);
    return address.rfind("about:", 0) == 0 || address.rfind("data:", 0) == 0 ||
           address.rfind(allowed_prefix, 0) == 0;
  }
  void new_window_requested(const std::string& address) override { new_windows.push_back(address); }
  void content_loading() override { ++loading; }
  void navigation_completed(const NavigationEnd& end) override {
    completed.emplace_back(end.success, end.web_error_status);
    if (!end.success) failed.emplace_back(end.web_error_status, end.superseded);
  }
  PermissionState permission_requested(const std::string& address, PermissionKind kind) override {
    permissions.emplace_back(address, kind);
    return PermissionState::deny;
  }
  void process_failed(std::int32_t kind) override { failures.push_back(kind); }
};

// A loopback port that takes connections: "http://127.0.0.1:PORT/".
class LoopbackPort {
 public:
  // The port is left at 0, so the kernel picks a free one and getsockname reads it back. On
  // failure address_ stays empty and the test is marked failed.
  LoopbackPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters: each call needs the one before it to have succeeded, and || stops at the
    // first failure.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback port";
      return;
    }
    // The port comes back in network byte order, hence ntohs. The trailing slash lets a test
    // append a path directly.
    address_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  }
  ~LoopbackPort() {
    if (socket_ >= 0) ::close(socket_);
  }
  // The object owns the descriptor; a copy would close it a second time.
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  const std::string& address() const { return address_; }

 protected:
  int socket_ = -1;
  std::string address_;
};

// Takes the connection and never answers: a navigation there stays pending.
using PendingServer = LoopbackPort;

// Answers every request with one HTML document, until it goes, and keeps the path of each.
class LoopbackServer : public LoopbackPort {
 public:
  // The thread starts in the constructor's body, when the base has opened socket_ and body_ is
  // filled, because serve() reads both at once.
  explicit LoopbackServer(std::string body) : body_(std::move(body)) {
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down makes the blocked accept4 fail, which ends serve() so that
  // join can return. The base destructor closes the descriptor only afterwards, so the thread is
  // gone before the number can be reused.
  ~LoopbackServer() {
    ::shutdown(socket_, SHUT_RDWR);
    thread_.join();
  }

  std::vector<std::string> paths() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return paths_;
  }

 private:
  void serve() {
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body_;
    for (;;) {
      const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      char request[4096];
      // The request's head fits; its content does not matter.
      const ssize_t got = ::recv(client, request, sizeof request, 0);
      if (got > 0) {
        // "GET /path HTTP/1.1"
        const std::string head(request, static_cast<std::size_t>(got));
        const std::size_t path = head.find(' ') + 1;
        const std::lock_guard<std::mutex> hold(lock_);
        paths_.push_back(head.substr(path, head.find(' ', path) - path));
      }
      (void)::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::string body_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<std::string> paths_;
};

class WebKitHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FERNWALK_REQUIRE_DISPLAY();
    loop = GtkLoop::create();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    make_host(WebKitHostOptions{data_folder(), false});
    gtk_widget_show(window);
  }
  // The web view in the window, made anew with `options`.
  void make_host(const WebKitHostOptions& options) {
    calls.reset();
    host.reset();
    host = std::make_unique<WebKitBrowserHost>(loop, window, options);
    host->set_events(events);
    calls = std::make_unique<PageCalls>(*host);
    // The page reports what it saw through a bound function of its own.
    calls->bind("fernReport", [this](std::string_view arguments) {
      reports.emplace_back(arguments);
      return std::string("true");
    });
  }
  void TearDown() override {
    calls.reset();
    host.reset();
    if (window != nullptr) gtk_widget_destroy(window);
  }

  // One data folder for the whole test program: WebKit keeps a context per folder for good.
  static std::string data_folder() {
    // Being a local static, the folder is made on first use and removed only when the program
    // exits, so it outlasts each test's host.
    static fernwalk::testing::TempFolder folder;
    return folder / "web";
  }

  // The text must be the whole JSON array, such as ["still here"]; its position among the reports
  // does not matter.
  bool reported(const std::string& text) {
    return std::find(reports.begin(), reports.end(), text) != reports.end();
  }

  // Shows `body` (a script and markup) as the page and waits until it has loaded.
  void show_page(const std::string& body) {
    // The count is taken before the load starts, so ends of earlier loads cannot satisfy the wait.
    // A failed end would satisfy it too; tests that care look at completed or failed.
    const std::size_t before = events.completed.size();
    host->set_html("<!doctype html><meta charset=utf-8><body>" + body + "</body>");
    ASSERT_TRUE(run_until([&] { return events.completed.size() > before; }));
  }

  std::shared_ptr<GtkLoop> loop;
  GtkWidget* window = nullptr;
  RecordingEvents events;
  std::unique_ptr<WebKitBrowserHost> host;
  std::unique_ptr<PageCalls> calls;
  // One entry per fernReport call, in order of arrival.
  std::vector<std::string> reports;
};

TEST_F(WebKitHostTest, ABoundFunctionGetsTheArgumentsAsJsonAndResolvesThePromiseWithItsReply) {
  std::vector<std::string> echoed;
  calls->bind("fernEcho", [&](std::string_view arguments) {
    echoed.emplace_back(arguments);
    return std::string(R"({"echo":)") + std::string(arguments) + R"(,"text":"ü \"q\""})";
  });
  show_page(
      "<script>fernEcho(1, 'two', {three: [3]}).then(function (r) {"
      "  fernReport(r.echo[2].three[0] + '|' + r.echo[1] + '|' + r.text);"
      "});</script>");
  ASSERT_TRUE(run_until([&] { return !reports.empty(); }));
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(echoed[0], R"([1,"two",{"three":[3]}])");
  EXPECT_EQ(reports[0], R"(["3|two|ü \"q\""])");
  EXPECT_EQ(host->source_url(), "about:blank");
  EXPECT_EQ(events.completed.back(), std::make_pair(true, 0));
  EXPECT_GE(events.loading, 1);
}

// Frames inside the page share its message handler; a document in a frame (here one of another
// origin) sees none of the page's functions, and what it posts past them is refused: it knows
// neither the program's key nor the id of the page's document.
TEST_F(WebKitHostTest, ADocumentInAFrameCannotCallTheBoundFunctions) {
  std::vector<std::string> echoed;
  calls->bind("fernEcho", [&](std::string_view arguments) {
    echoed.emplace_back(arguments);
    return std::string("\"answered\"");
  });
  const std::string other = "11111111111111111111111111111111";
  const std::string framed =
      "<script>var h = window.webkit && window.webkit.messageHandlers.fern;"
      "var seen = typeof window.fernEcho + '|';"
      "if (h) { h.postMessage('fern-doc " +
      other + " " + other +
      "');"
      "  h.postMessage('fern-call " +
      other +
      " 1 fernEcho [\"from the frame\"]'); }"
      "parent.postMessage(seen + (h ? 'posted' : 'no handler'), '*');</script>";
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(framed.data()), framed.size());
  show_page(
      "<script>addEventListener('message', function (e) { fernReport(e.data); });</script>"
      "<iframe src='data:text/html;base64," +
      std::string(encoded) + "'></iframe><script>fernEcho('from the page');</script>");
  g_free(encoded);
  ASSERT_TRUE(run_until([&] { return !reports.empty(); }));
  EXPECT_EQ(reports[0], R"(["undefined|posted"])");
  EXPECT_EQ(echoed, (std::vector<std::string>{R"(["from the page"])"}));
  EXPECT_NE(calls->current_document(), other);
}

TEST_F(WebKitHostTest, ARefusedNavigationIsCancelledAndReportedAsCancelled) {
  // The timer belongs to the document that tried to leave. That it still fires after 300 ms shows
  // the document was not replaced.
  show_page(
      "<script>location.href = 'http://127.0.0.2:47999/elsewhere';"
      "setTimeout(function () { fernReport('still here'); }, 300);</script>");
  ASSERT_TRUE(run_until([&] { return reported(R"(["still here"])"); }));
  ASSERT_FALSE(events.starting.empty());
  // The last entry is compared because the page's own about:blank load was recorded before it.
  EXPECT_EQ(events.starting.back(), "http://127.0.0.2:47999/elsewhere");
  // Reported once, as the end of the load the program refused, not as one replaced.
  EXPECT_EQ(events.failed,
            (std::vector<std::pair<std::int32_t, bool>>{{web_error_operation_canceled, false}}));
  EXPECT_EQ(host->source_url(), "about:blank");
}

// With the site named, the page's own navigation to another site is refused before anything is
// asked of that site (the program still hears of it, to hand it to the browser), while that
// site's frame loads. The page stays as it was.
TEST_F(WebKitHostTest, ANavigationOffTheSiteNeverReachesTheOtherSite) {
  const LoopbackServer other_site(
      "<!doctype html><script>parent.postMessage('frame loaded', '*');</script>");
  const LoopbackServer site(
      "<!doctype html><body><script>addEventListener('message', function (e) {"
      "  fernReport(e.data);"
      "  location.href = '" +
      other_site.address() +
      "elsewhere';"
      "  setTimeout(function () { fernReport('still here ' + location.pathname); }, 500);"
      "});</script><iframe src='" +
      other_site.address() + "embed'></iframe></body>");
  make_host(WebKitHostOptions{.data_folder = data_folder(), .top_documents_under = site.address()});
  events.allowed_prefix = site.address();
  host->navigate(site.address() + "app/");
  ASSERT_TRUE(run_until([&] { return reported(R"(["still here /app/"])"); }));
  EXPECT_TRUE(reported(R"(["frame loaded"])"));
  EXPECT_EQ(other_site.paths(), (std::vector<std::string>{"/embed"}));
  EXPECT_EQ(events.starting.back(), other_site.address() + "elsewhere");
  EXPECT_EQ(host->source_url(), site.address() + "app/");
}

// A plain click on a link to another site never sets the top document off (which would stop
// the page's own requests in flight): it asks for a new window, as window.open does. A link
// within the site, or one with a target of its own, is followed as WebKit follows it.
TEST_F(WebKitHostTest, AClickOnALinkToAnotherSiteAsksForANewWindowAndNavigatesNowhere) {
  const LoopbackServer other_site("<p>elsewhere</p>");
  const LoopbackServer site(
      "<!doctype html><body><a id=away href='" + other_site.address() +
      "away'>away</a><a id=framed target=inner href='" + other_site.address() +
      "framed'>framed</a><iframe name=inner></iframe><script>"
      "document.getElementById('away').click();"
      "document.getElementById('framed').click();"
      "setTimeout(function () { fernReport('still here ' + location.pathname); }, 500);"
      "</script></body>");
  make_host(WebKitHostOptions{.data_folder = data_folder(), .top_documents_under = site.address()});
  events.allowed_prefix = site.address();
  host->navigate(site.address() + "app/");
  ASSERT_TRUE(run_until([&] { return reported(R"(["still here /app/"])"); }));
  EXPECT_EQ(events.new_windows, (std::vector<std::string>{other_site.address() + "away"}));
  EXPECT_EQ(events.starting, (std::vector<std::string>{site.address() + "app/"}));
  EXPECT_EQ(other_site.paths(), (std::vector<std::string>{"/framed"}));
}

// A frame of another site (a video, a captcha) is the page's business: it is reported as a
// frame, loads when the program lets it, and is never one of the page's own navigations.
TEST_F(WebKitHostTest, AFramesNavigationIsReportedAsAFrameNeverAsThePages) {
  const LoopbackServer frame_site(
      "<!doctype html><script>parent.postMessage('frame loaded', '*');</script>");
  // The server ignores the path, so "embed" only makes the address distinct.
  const std::string frame = frame_site.address() + "embed";
  show_page(
      "<script>addEventListener('message', function (e) { fernReport(e.data); });</script>"
      "<iframe src='" +
      frame + "'></iframe>");
  ASSERT_TRUE(run_until([&] { return reported(R"(["frame loaded"])"); }));
  // This address matches none of the allowed prefixes, so it would have been refused as a
  // navigation of the page.
  EXPECT_EQ(events.frames, (std::vector<std::string>{frame}));
  EXPECT_EQ(events.starting, (std::vector<std::string>{"about:blank"}));
  EXPECT_TRUE(events.failed.empty());
}

// A load the program replaces (a reload over a slow site) ends cancelled before the new one
// starts: it is reported as replaced, and the new one for itself.
TEST_F(WebKitHostTest, ALoadReplacedByTheProgramIsReportedAsSuperseded) {
  // The kernel completes the connection from the listen backlog, but no code accepts it, so the
  // browser waits for a response that does not come.
  const PendingServer slow_site;
  // Without this the recorder would refuse the address, and the load would end as refused instead
  // of replaced.
  events.allowed_prefix = slow_site.address();
  show_page("<p>page</p>");
  host->navigate(slow_site.address());
  ASSERT_TRUE(run_until(
      [&] { return !events.starting.empty() && events.starting.back() == slow_site.address(); }));
  // Two more ends are due, one for the cancelled load and one for its replacement: with one page
  // shown before, the count goes from 1 to 3.
  const std::size_t before = events.completed.size();
  host->set_html("<p>again</p>");
  ASSERT_TRUE(run_until([&] { return events.completed.size() >= before + 2; }));
  // The status is the same as for a refused navigation; only the flag, true here, tells the two
  // apart.
  EXPECT_EQ(events.failed,
            (std::vector<std::pair<std::int32_t, bool>>{{web_error_operation_canceled, true}}));
  EXPECT_EQ(events.completed.back(), std::make_pair(true, 0));
}

TEST_F(WebKitHostTest, TheSourceIsTheDocumentOnShowNotOneStillLoading) {
  const PendingServer server;
  const std::string pending = server.address();
  events.allowed_prefix = pending;

  // pushState changes the address without a navigation, so about:blank becomes about:blank#moved
  // and no new load is reported.
  show_page("<script>history.pushState({}, '', '#moved');</script>");
  ASSERT_TRUE(run_until([&] { return host->source_url() == "about:blank#moved"; }));
  const int loading_before = events.loading;
  host->navigate(pending);
  ASSERT_TRUE(
      run_until([&] { return !events.starting.empty() && events.starting.back() == pending; }));
  // Something that must not happen gives no condition to wait for, so the loop runs for a fixed
  // time before the count is compared.
  run_for(500ms);
  EXPECT_EQ(events.loading, loading_before);
  EXPECT_EQ(host->source_url(), "about:blank#moved");
}

TEST_F(WebKitHostTest, NewWindowRequestsAreReportedAndNoWindowOpens) {
  // g_list_free releases only the list; the windows in it belong to GTK.
  GList* before = gtk_window_list_toplevels();
  const guint windows_before = g_list_length(before);
  g_list_free(before);
  // A refused window.open returns null, which String turns into "null". The popup is asked for
  // before the click, which fixes the order expected below, and the timer leaves time for both
  // requests.
  show_page(
      "<a id=link href='http://127.0.0.2:47999/tab' target=_blank>tab</a>"
      "<script>var w = window.open('http://127.0.0.2:47999/popup');"
      "document.getElementById('link').click();"
      "setTimeout(function () { fernReport(String(w)); }, 300);</script>");
  ASSERT_TRUE(run_until([&] { return !reports.empty(); }));
  EXPECT_EQ(reports[0], R"(["null"])");
  EXPECT_EQ(events.new_windows, (std::vector<std::string>{"http://127.0.0.2:47999/popup",
                                                          "http://127.0.0.2:47999/tab"}));
  GList* after = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(after), windows_before);
  g_list_free(after);
  EXPECT_EQ(host->source_url(), "about:blank");
}

TEST_F(WebKitHostTest, PermissionRequestsAreAnsweredByTheProgram) {
  // Permissions are only asked for by secure pages: one from a secure scheme of the test's own.
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(host->widget()));
  // The web context is shared through the data folder and outlives the test, so a repeated run in
  // one process must not register the scheme again.
  static bool registered = false;
  if (!registered) {
    registered = true;
    webkit_web_context_register_uri_scheme(
        context, "fernwalk-test",
        [](WebKitURISchemeRequest* request, gpointer) {
          // The page is static because the stream reads it in place, without copying, after this
          // callback may have returned. sizeof page - 1 leaves out the terminating zero.
          static const char page[] =
              "<!doctype html><script>"
              "fernReport('secure ' + window.isSecureContext);"
              "navigator.geolocation.getCurrentPosition("
              "  function () { fernReport('granted'); },"
              "  function (e) { fernReport('refused ' + e.code); });</script>";
          GInputStream* stream =
              g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
          webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
          // The request holds its own reference to the stream, so the one made here is dropped.
          g_object_unref(stream);
        },
        nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "fernwalk-test");
  }
  events.allowed_prefix = "fernwalk-test:";
  host->navigate("fernwalk-test://page/");
  // The secure report is sent while the script runs and the refusal from a later callback, so
  // their order is fixed.
  ASSERT_TRUE(run_until([&] { return reports.size() == 2; }));
  EXPECT_EQ(reports[0], R"(["secure true"])");
  EXPECT_EQ(reports[1], R"(["refused 1"])");  // PERMISSION_DENIED
  ASSERT_EQ(events.permissions.size(), 1u);
  EXPECT_EQ(events.permissions[0].first, "fernwalk-test://page/");
  EXPECT_EQ(events.permissions[0].second, PermissionKind::geolocation);
}

TEST_F(WebKitHostTest, MessagesAndTasksReachThePageInOrder) {
  show_page(
      "<script>window.__fernHost = {receive: function (batch) {"
      "  fernReport(JSON.stringify(batch)); }};"
      "window.fernPushToTalk = function (down) { fernReport('ptt ' + down); };</script>");
  host->dispatch([this] { send_messages(*host, {R"({"t":"a"})", R"({"t":"b"})"}); });
  host->dispatch([this] { send_push_to_talk(*host, true); });
  ASSERT_TRUE(run_until([&] { return reports.size() == 2; }));
  EXPECT_EQ(reports[0], R"(["[{\"t\":\"a\"},{\"t\":\"b\"}]"])");
  EXPECT_EQ(reports[1], R"(["ptt true"])");
}

// The in-game view gives back the zoom the page was shown at, the player's own included.
TEST_F(WebKitHostTest, TellsTheZoomThePageIsShownAt) {
  show_page("<p>page</p>");
  host->set_zoom(1.25);
  EXPECT_EQ(host->zoom(), 1.25);
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(host->widget()), 0.8);
  EXPECT_EQ(host->zoom(), 0.8);
}

TEST_F(WebKitHostTest, AnEndedWebProcessIsReportedAsTheRenderProcessExiting) {
  show_page("<p>page</p>");
  // Ending the process is reported back through the main loop, so the failure has to be waited
  // for.
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(host->widget()));
  ASSERT_TRUE(run_until([&] { return !events.failures.empty(); }));
  EXPECT_EQ(events.failures[0], process_failed_render_exited);
}

// The mini-map's web view is made like the main page's: drawn the same way (the choice, and
// FERNWALK_PAGE_DRAWING with it, is made once for the main page), in its WebKit context and in
// its web process, so that one crash ends both pages and each of them hears of it.
TEST_F(WebKitHostTest, TheMiniMapPageIsDrawnAsTheMainPageIsAndLivesInItsWebProcess) {
  const auto policy_of = [](const WebKitBrowserHost& page) {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(page.widget())));
  };
  const auto loaded = [](BrowserHost& page, RecordingEvents& heard) {
    const std::size_t before = heard.completed.size();
    page.set_html("<!doctype html><p>page</p>");
    return run_until([&] { return heard.completed.size() > before; });
  };
  const WebKitHardwareAccelerationPolicy by_default = policy_of(*host);
  for (const bool processor_drawn : {true, false}) {
    SCOPED_TRACE(processor_drawn ? "drawn by the processor" : "composited");
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitBrowserHost main_page(loop, main_window,
                                WebKitHostOptions{data_folder(), false, processor_drawn});
    RecordingEvents main_heard;
    main_page.set_events(main_heard);
    GtkOverlayDesktop desktop(loop, main_page, false);
    MinimapWindowFailure failure;
    std::unique_ptr<MinimapWindow> minimap_window = desktop.create_minimap_window(failure);
    ASSERT_NE(minimap_window, nullptr);
    auto& minimap = static_cast<WebKitBrowserHost&>(minimap_window->browser());
    RecordingEvents minimap_heard;
    minimap.set_events(minimap_heard);

    EXPECT_EQ(policy_of(main_page),
              processor_drawn ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : by_default);
    EXPECT_EQ(policy_of(minimap), policy_of(main_page));
    EXPECT_EQ(webkit_web_view_get_context(WEBKIT_WEB_VIEW(minimap.widget())),
              webkit_web_view_get_context(WEBKIT_WEB_VIEW(main_page.widget())));

    ASSERT_TRUE(loaded(main_page, main_heard));
    ASSERT_TRUE(loaded(minimap, minimap_heard));
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(main_page.widget()));
    ASSERT_TRUE(run_until([&] { return !main_heard.failures.empty(); }));
    ASSERT_TRUE(run_until([&] { return !minimap_heard.failures.empty(); }))
        << "the mini-map's page has a web process of its own";
    EXPECT_EQ(main_heard.failures, std::vector<std::int32_t>{process_failed_render_exited});
    EXPECT_EQ(minimap_heard.failures, std::vector<std::int32_t>{process_failed_render_exited});
    // Both load again, in the process WebKit starts for them.
    EXPECT_TRUE(loaded(main_page, main_heard));
    EXPECT_TRUE(loaded(minimap, minimap_heard));

    minimap_window.reset();
    gtk_widget_destroy(main_window);
  }
}

// The answer is what the page itself sees (reported through a bound function), asked once,
// whether the question comes before the first document or after it.
TEST_F(WebKitHostTest, SaysOnceWhetherThePageHasWebRtc) {
  const auto page_sees = [&] {
    // The comparison yields a boolean, so the report is [true] or [false], without quotes.
    show_page("<script>fernReport(typeof RTCPeerConnection === 'function');</script>");
    EXPECT_TRUE(run_until([&] { return !reports.empty(); }));
    return reports.back() == "[true]";
  };
  std::vector<WebRtcSupport> answers;
  // Asked before any document exists, so the answer has to wait for the page that page_sees loads
  // next.
  host->find_web_rtc([&](const WebRtcSupport& found) { answers.push_back(found); });
  const bool has_web_rtc = page_sees();
  ASSERT_TRUE(run_until([&] { return !answers.empty(); }));
  EXPECT_EQ(answers[0].available, has_web_rtc);
  // Only the start is compared, which leaves the micro version open. The dot after the minor
  // number keeps 4 from matching 40.
  EXPECT_EQ(answers[0].engine.rfind("WebKitGTK " + std::to_string(webkit_get_major_version()) +
                                        "." + std::to_string(webkit_get_minor_version()) + ".",
                                    0),
            0u)
      << answers[0].engine;
  // Either answer passes, so the log is where one can read which one this machine gave.
  std::printf("This WebKitGTK (%s) %s WebRTC.\n", answers[0].engine.c_str(),
              has_web_rtc ? "has" : "has no");
  // Another document must not bring a second answer to the first question.
  page_sees();
  EXPECT_EQ(answers.size(), 1u);

  // Asked once a document has loaded: answered from that one.
  host->find_web_rtc([&](const WebRtcSupport& found) { answers.push_back(found); });
  ASSERT_TRUE(run_until([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1].available, has_web_rtc);
}

TEST(WebErrorStatus, CancelledLoadsAre14AndOtherFailuresNonZero) {
  struct Case {
    GQuark domain;
    int code;
    std::int32_t status;
  };
  // Domain and code decide together: G_IO_ERROR alone leads to 14, 12 and 7. Cancellation is 14 in
  // all three domains that can report it here, and two unrelated errors share 16.
  const Case cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, 16},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, 16},
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    // Codes repeat between domains, so a failure prints both.
    EXPECT_EQ(web_error_status_of(error), c.status) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
}

}  // namespace
}  // namespace fernwalk
