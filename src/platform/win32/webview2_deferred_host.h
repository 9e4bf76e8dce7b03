// A page host that stands in for a web view still being made. The mini-map window must hand
// over its page host at once, while WebView2 makes its web views asynchronously: until the real
// host arrives, what the program asks of the page is kept in order and applied on arrival.
// When the web view cannot be made, the stand-in stays and shows nothing, and tells the events
// given to it why.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webhost.h"

namespace fernwalk {

class DeferredBrowserHost : public BrowserHost {
 public:
  // Hands the real host over, or no host and why when none could be made. Window thread only; it
  // may outlive the stand-in, and then does nothing.
  using Arrival =
      std::function<void(std::unique_ptr<BrowserHost> host, const std::string& failure)>;

  // `dispatch_task` runs a task on the window thread later (the program's task queue).
  explicit DeferredBrowserHost(std::function<void(std::function<void()>)> dispatch_task)
      : dispatch_task_(std::move(dispatch_task)), state_(std::make_shared<State>()) {}

  Arrival arrival() {
    return [weak = std::weak_ptr<State>(state_)](std::unique_ptr<BrowserHost> host,
                                                 const std::string& failure) {
      const std::shared_ptr<State> state = weak.lock();
      if (!state) return;
      std::vector<Step> pending;
      pending.swap(state->pending);
      state->gave_up = host == nullptr;
      state->failure = failure;
      state->host = std::move(host);
      if (state->host) {
        for (Step& step : pending) step(*state->host);
      } else if (state->events != nullptr) {
        // Last: the events may let go of the stand-in (and its window) in answer.
        state->events->web_view_failed(failure);
      }
    };
  }
  // The real host, once it has arrived.
  BrowserHost* host() const { return state_->host.get(); }

  void dispatch(std::function<void()> task) override { dispatch_task_(std::move(task)); }
  PageLanguage page_language() const override { return PageLanguage::script; }
  void post_to_page(const std::string& text) override {
    // A page that does not exist yet misses nothing: it asks for its state once it has loaded.
    if (host()) host()->post_to_page(text);
  }
  void add_document_script(const std::string& script) override {
    apply([script](BrowserHost& host) { host.add_document_script(script); });
  }
  void set_receiver(PageReceiver& receiver) override {
    apply([&receiver](BrowserHost& host) { host.set_receiver(receiver); });
  }
  std::string source_url() const override { return host() ? host()->source_url() : ""; }

  void navigate(const std::string& address) override {
    apply([address](BrowserHost& host) { host.navigate(address); });
  }
  void set_html(const std::string& html) override {
    apply([html](BrowserHost& host) { host.set_html(html); });
  }
  void set_events(WebViewEvents& events) override {
    state_->events = &events;
    if (state_->gave_up) {
      // The web view failed before anyone listened (creation that failed at once): told once
      // the caller is done setting up, on the window thread, unless the stand-in went meanwhile.
      dispatch_task_([weak = std::weak_ptr<State>(state_)] {
        const std::shared_ptr<State> state = weak.lock();
        if (state && state->events != nullptr) state->events->web_view_failed(state->failure);
      });
      return;
    }
    apply([&events](BrowserHost& host) { host.set_events(events); });
  }
  void set_visible(bool visible) override {
    apply([visible](BrowserHost& host) { host.set_visible(visible); });
  }
  void focus() override {
    apply([](BrowserHost& host) { host.focus(); });
  }
  void set_zoom(double factor) override {
    apply([factor](BrowserHost& host) { host.set_zoom(factor); });
  }
  std::optional<double> zoom() const override { return host() ? host()->zoom() : std::nullopt; }
  void find_web_rtc(std::function<void(const WebRtcSupport&)> answer) override {
    apply([answer](BrowserHost& host) { host.find_web_rtc(answer); });
  }

 private:
  using Step = std::function<void(BrowserHost&)>;
  struct State {
    std::unique_ptr<BrowserHost> host;
    std::vector<Step> pending;
    bool gave_up = false;
    std::string failure;  // why, once it gave up
    WebViewEvents* events = nullptr;
  };

  void apply(Step step) {
    if (state_->host) {
      step(*state_->host);
    } else if (!state_->gave_up) {
      state_->pending.push_back(std::move(step));
    }
  }

  std::function<void(std::function<void()>)> dispatch_task_;
  std::shared_ptr<State> state_;
};

}  // namespace fernwalk
