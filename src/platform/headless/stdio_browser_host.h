// A web view whose page is the process's standard input and output: the headless bridge
// (HeadlessWebHost) with the operations a program with a real window drives.
// The Windows program runs with it in place of its web view when asked to, so that its window,
// tray and single instance can be tried where no web view runtime exists (under wine).
//
// Navigation follows a web view's course: the policy is asked first, and a navigation it lets
// through commits and completes at once; the peer stands for the page that was loaded, so its
// calls count as coming from that address. Nothing is written for a navigation: the peer sees
// exactly the lines the headless program writes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/headless/headless_host.h"
#include "platform/headless/window_thread.h"
#include "platform/webhost.h"

namespace fernwalk {

class StdioBrowserHost : public BrowserHost {
 public:
  StdioBrowserHost(std::shared_ptr<WindowThread> thread, LineWriter& out);

  void dispatch(std::function<void()> task) override { page_.dispatch(std::move(task)); }
  PageLanguage page_language() const override { return page_.page_language(); }
  void post_to_page(const std::string& text) override { page_.post_to_page(text); }
  void add_document_script(const std::string& script) override {
    page_.add_document_script(script);
  }
  void set_receiver(PageReceiver& receiver) override { page_.set_receiver(receiver); }
  // Window thread only, like the address of a web view's page.
  std::string source_url() const override { return source_url_; }

  void navigate(const std::string& address) override;
  void set_html(const std::string& html) override;
  void set_events(WebViewEvents& events) override { events_ = &events; }
  // The peer is always there; there is nothing to show, focus or zoom.
  void set_visible(bool) override {}
  void focus() override {}
  void set_zoom(double) override {}
  // The peer is no web engine: what it can do is its own affair, so this never answers.
  void find_web_rtc(std::function<void(const WebRtcSupport&)>) override {}

  // Serves one input line on the window thread (HeadlessWebHost::serve_line).
  void serve_line(std::string_view line) { page_.serve_line(line); }

 private:
  void load(const std::string& address);

  HeadlessWebHost page_;
  std::string source_url_;
  WebViewEvents* events_ = nullptr;
};

}  // namespace fernwalk
