// A web view that records what the shell asks of it ("navigate ADDRESS", "html", "visible 1",
// "focus", "zoom 1.25") and keeps the bound functions so a test can call them as the page
// would. Dispatched tasks wait in a queue until the test runs them, as the window thread would,
// in order. Window thread only, like the real ones, except dispatch.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/page_script.h"
#include "platform/webhost.h"
#include "support/task_queue.h"

namespace fernwalk::testing {

class FakeBrowserHost : public BrowserHost {
 public:
  void dispatch(std::function<void()> task) override { tasks_.push(std::move(task)); }
  // Runs the queued tasks in order, including tasks they queue themselves; returns how many ran.
  std::size_t run_pending() { return tasks_.run_pending(); }
  std::size_t pending_count() const { return tasks_.pending_count(); }

  void send_messages(const std::vector<std::string>& batch) override {
    scripts.push_back(page_envelope(batch));
  }
  void send_push_to_talk(bool down) override { scripts.push_back(push_to_talk_script(down)); }

  // Stays where the test puts it: a real web view moves only once a navigation commits.
  std::string source_url() const override { return source; }

  void navigate(const std::string& address) override { calls.push_back("navigate " + address); }
  void set_html(const std::string& text) override {
    calls.push_back("html");
    html = text;
  }
  void bind(const std::string& name, BoundFunction function) override {
    functions[name] = std::move(function);
  }
  void set_events(WebViewEvents& to) override { events = &to; }
  void set_visible(bool on) override { calls.push_back(on ? "visible 1" : "visible 0"); }
  void focus() override { calls.push_back("focus"); }
  void set_zoom(double factor) override { calls.push_back("zoom " + std::to_string(factor)); }
  // Kept for the test to answer as the web view would.
  void find_web_rtc(std::function<void(const WebRtcSupport&)> answer) override {
    web_rtc_answer = std::move(answer);
  }

  // Calls the bound function `name` as the page would; "unbound" when there is none.
  std::string call(const std::string& name, std::string_view arguments = "[]") {
    const auto found = functions.find(name);
    return found == functions.end() ? std::string("unbound") : found->second(arguments);
  }

  std::string source;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  std::string html;  // the last set_html
  std::map<std::string, BoundFunction> functions;
  WebViewEvents* events = nullptr;
  std::function<void(const WebRtcSupport&)> web_rtc_answer;

 private:
  TaskQueue tasks_;
};

}  // namespace fernwalk::testing
