// The web-host seam on WebKitGTK 4.1: a WebKitWebView inside one of the program's GTK windows.
// It moves bytes between the program and the page and reports WebKit's events as the six
// events of WebViewEvents; what to allow, cancel or grant is the program's answer.
//
// How WebKit's signals become those events:
//   load-changed STARTED, REDIRECTED      navigation_starting(top frame), once the view has the
//                                         address (at once for the program's loads, else at
//                                         notify::uri, the response or the failure); false: the
//                                         load is stopped and ends cancelled
//   decide-policy, response for a frame   navigation_starting(frame) (false: "ignore")
//   decide-policy, new-window action;     new_window_requested; no window is ever created
//   "create" (window.open)
//   load-changed COMMITTED                content_loading
//   load-changed FINISHED                 navigation_completed(success), unless it failed
//   load-failed                           navigation_completed(failed, status): cancelled loads
//                                         14, the others as web_error_status_of() says;
//                                         superseded when the program had asked for another load
//   permission-request                    permission_requested (user media with audio only:
//                                         microphone; with video: camera; clipboard; geolocation;
//                                         notifications; anything else: unknown)
//   web-process-terminated (any reason)   process_failed(render exited)
//   is-web-process-responsive -> FALSE    process_failed(render unresponsive), again every 5 s
//                                         for as long as it stays unresponsive
// WebKitGTK's navigation actions do not say which frame they are for, so they are not reported:
// load-changed is raised for the page's own document only, and a response decision says whether
// it is for a frame. Since load-changed comes once WebKit is on its way, a web view that knows
// the site (WebKitHostOptions::top_documents_under) also carries content rules that refuse any
// other top-frame document before its request: the program is still told of it, as the load that
// failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_loop.h"
#include "platform/webhost.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GError GError;
typedef struct _GCancellable GCancellable;
typedef struct _WebKitWebView WebKitWebView;

namespace fernwalk {

class WebKitBrowserHost;

struct WebKitHostOptions {
  // Where the web view keeps its data (cookies, storage) and, in "cache" below it, its cache.
  // Web views given the same folder share one WebKit context. Empty: nothing is kept on disk.
  std::string data_folder;
  // A transparent page background, for a window that shows what lies behind it (its window
  // needs an RGBA visual and must be app-paintable for that to show).
  bool transparent = false;
  // Pages drawn by the processor instead of composited through OpenGL. Without a graphics
  // driver of its own (a virtual machine, Xvfb: Mesa's software renderer) the composited page
  // costs many times the processor time, falls behind a page that changes ten times a second,
  // and may go on showing the previous document after a navigation.
  bool processor_drawn = false;
  // A web view whose web process this one shares (WebKit's related view), in that view's WebKit
  // context whatever `data_folder` says: a second page without a second web process. A crash of
  // that process ends both pages at once, and each view reports it.
  const WebKitBrowserHost* same_process_as = nullptr;
  // When set, the web view's own document may come only from addresses starting with this text
  // (the site's base URL), about:blank and data:. WebKit refuses any other before it asks
  // for it: the program hears of a link to another site only once WebKit is on its way there,
  // and by then the request would have gone out with the player's address and cookies. Frames
  // load from anywhere. Needs a data folder (the rules are compiled into it); navigations asked
  // for before the rules are in place wait for them.
  std::string top_documents_under{};
};

// The web error status (the Windows web view's numbering) of a failed load's error:
//   cancelled (WebKit's network "cancelled", a load interrupted by a policy change, GIO's
//   "cancelled")                                       14 web_error_operation_canceled
//   host name not resolved (GResolver errors)          13
//   connection refused                                 12 (cannot connect)
//   host or network unreachable                         6 (server unreachable)
//   timed out                                           7
//   connection closed by the peer                      10 (connection reset)
//   TLS and certificate errors                          5 (certificate invalid)
//   anything else                                      16 (unexpected error)
std::int32_t web_error_status_of(const GError* error);

class WebKitBrowserHost : public BrowserHost {
 public:
  // Creates the web view inside `parent` (a GtkContainer that holds nothing else), shown.
  // Window thread only.
  WebKitBrowserHost(std::shared_ptr<GtkLoop> loop, GtkWidget* parent,
                    const WebKitHostOptions& options);
  ~WebKitBrowserHost() override;
  WebKitBrowserHost(const WebKitBrowserHost&) = delete;
  WebKitBrowserHost& operator=(const WebKitBrowserHost&) = delete;

  GtkWidget* widget() const { return view_; }
  // What the view was made with.
  const WebKitHostOptions& options() const { return options_; }

  void dispatch(std::function<void()> task) override;
  PageLanguage page_language() const override { return PageLanguage::script; }
  // Runs the script in the page; nothing waits for it and its result is dropped.
  void post_to_page(const std::string& script) override;
  void add_document_script(const std::string& script) override;
  // Gets what the page's own frame and the frames inside it post to the "fern" handler, and
  // hears of every new document at its commit.
  void set_receiver(PageReceiver& receiver) override { receiver_ = &receiver; }
  // The address of the document on show: taken when a navigation commits (and on moves within
  // that document), so a navigation that has only started does not count yet.
  std::string source_url() const override { return source_url_; }

  void navigate(const std::string& address) override;
  // The document's address is about:blank.
  void set_html(const std::string& html) override;
  void set_events(WebViewEvents& events) override { events_ = &events; }
  void set_visible(bool visible) override;
  void focus() override;
  void set_zoom(double factor) override;
  std::optional<double> zoom() const override;
  // Asks the first document that finishes loading (or the one already loaded) whether it has
  // RTCPeerConnection; a document that goes away before it answers hands the question on.
  void find_web_rtc(std::function<void(const WebRtcSupport&)> answer) override;

 private:
  struct Signals;
  // Tells the program of the page's own navigation (its start or a redirect) to `address`;
  // false when it refuses it.
  bool report_navigation(const std::string& address);
  // The same for the address on show, stopping the load when the program refuses it.
  void report_navigation_or_stop(WebKitWebView* view);
  void report_unresponsive();
  void probe_web_rtc();
  // Compiles the rules of WebKitHostOptions::top_documents_under and adds them; loads asked
  // for meanwhile wait in pending_load_.
  void install_top_document_rules(const std::string& data_folder, const std::string& prefix);
  void load_when_ready(std::function<void()> load);

  std::shared_ptr<GtkLoop> loop_;
  WebKitHostOptions options_;
  GtkWidget* view_ = nullptr;
  WebViewEvents* events_ = nullptr;
  PageReceiver* receiver_ = nullptr;
  unsigned long message_handler_ = 0;
  std::string source_url_;
  bool provisional_ = false;  // a navigation has started and not yet committed
  bool failed_ = false;       // the load in progress has been reported as failed
  // The program has asked for a load that has not started yet: a load ending meanwhile was
  // replaced by it.
  bool load_requested_ = false;
  // The page's navigation in progress has not been reported yet: its address was not known.
  bool unreported_ = false;
  // The program refused the page's navigation in progress.
  bool refused_ = false;
  unsigned unresponsive_timer_ = 0;
  // The WebKit version, and what it lacks, for the WebRTC answer.
  std::string engine_;
  std::function<void(const WebRtcSupport&)> web_rtc_answer_;
  bool document_loaded_ = false;
  GCancellable* web_rtc_probe_ = nullptr;  // while the page is being asked
  // While the content rules are being compiled: the load asked for last, started once they are
  // in place.
  GCancellable* rules_compiling_ = nullptr;
  std::function<void()> pending_load_;
};

}  // namespace fernwalk
