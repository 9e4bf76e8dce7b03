// A web view that records what the shell asks of it ("navigate ADDRESS", "html", "visible 1",
// "focus", "zoom 1.25") and what it is given to run in the page, and plays the page's side of
// the bound functions so a test can call them as the page would. Dispatched tasks wait in a
// queue until the test runs them, as the window thread would, in order. Window thread only,
// like the real ones, except dispatch.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json.h"
#include "platform/webhost.h"
#include "support/recording_page.h"
#include "support/task_queue.h"

namespace fernwalk::testing {

class FakeBrowserHost : public BrowserHost {
 public:
  void dispatch(std::function<void()> task) override { tasks_.push(std::move(task)); }
  // Runs the queued tasks in order, including tasks they queue themselves; returns how many ran.
  std::size_t run_pending() { return run_all(tasks_); }
  std::size_t pending_count() const { return tasks_.size(); }

  PageLanguage page_language() const override { return PageLanguage::script; }
  void post_to_page(const std::string& script) override { scripts.push_back(script); }
  void add_document_script(const std::string& script) override {
    document_scripts.push_back(script);
  }
  void set_receiver(PageReceiver& to) override { receiver = &to; }

  // Stays where the test puts it: a real web view moves only once a navigation commits.
  std::string source_url() const override { return source; }

  void navigate(const std::string& address) override { calls.push_back("navigate " + address); }
  void set_html(const std::string& text) override {
    calls.push_back("html");
    html = text;
  }
  void set_events(WebViewEvents& to) override { events = &to; }
  void set_visible(bool on) override { calls.push_back(on ? "visible 1" : "visible 0"); }
  void focus() override { calls.push_back("focus"); }
  void set_zoom(double factor) override {
    calls.push_back("zoom " + std::to_string(factor));
    zoom_factor = factor;
  }
  std::optional<double> zoom() const override { return zoom_factor; }
  // Kept for the test to answer as the web view would.
  void find_web_rtc(std::function<void(const WebRtcSupport&)> answer) override {
    web_rtc_answer = std::move(answer);
  }

  // Whether the page's documents get window.NAME.
  bool has_function(const std::string& name) const {
    for (const std::string& script : document_scripts) {
      if (script.find("define('" + name + "')") != std::string::npos) return true;
    }
    return false;
  }

  // Calls the bound function `name` as the page's document would, and returns the reply the
  // page then parses (the settling script is taken off `scripts`); "unbound" when nothing
  // answers.
  std::string call(const std::string& name, std::string_view arguments = "[]") {
    static const std::string document = "0123456789abcdef0123456789abcdef";
    const std::string key = page_key_in(document_scripts);
    if (receiver == nullptr || key.empty()) return "unbound";
    receiver->page_sent("fern-doc " + key + " " + document);
    const std::size_t before = scripts.size();
    receiver->page_sent("fern-call " + document + " " + std::to_string(++calls_made) + " " + name +
                        " " + std::string(arguments));
    if (scripts.size() == before) return "unbound";
    // window.__fernCalls&&window.__fernCalls.settle("DOC",ID,"REPLY");
    const std::string settle = scripts.back();
    scripts.pop_back();
    const std::size_t open = settle.find('(');
    JsonValue fields;
    if (open == std::string::npos || settle.size() < open + 3 ||
        !parse_json("[" + settle.substr(open + 1, settle.size() - open - 3) + "]", fields) ||
        fields.items.size() != 3) {
      return "not a settling script: " + settle;
    }
    return fields.items[2].text;
  }

  std::string source;
  // What zoom() answers: the last set_zoom, or the user's own zoom a test puts here.
  std::optional<double> zoom_factor;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  std::vector<std::string> document_scripts;
  std::string html;  // the last set_html
  PageReceiver* receiver = nullptr;
  std::uint64_t calls_made = 0;
  WebViewEvents* events = nullptr;
  std::function<void(const WebRtcSupport&)> web_rtc_answer;

 private:
  TaskQueue tasks_;
};

}  // namespace fernwalk::testing
