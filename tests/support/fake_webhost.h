// A web host that records: dispatched tasks wait in a queue until the test runs them (as the
// window thread would, in order), and everything sent to the page is kept as the script a web
// view would evaluate for it.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/webhost.h"
#include "support/task_queue.h"

namespace fernwalk::testing {

class FakeWebHost : public WebHost {
 public:
  void dispatch(std::function<void()> task) override { tasks_.push(std::move(task)); }
  // Runs the queued tasks in order, including tasks they queue themselves; returns how many ran.
  std::size_t run_pending() { return run_all(tasks_); }
  std::size_t pending_count() const { return tasks_.size(); }

  PageLanguage page_language() const override { return PageLanguage::script; }
  void post_to_page(const std::string& script) override {
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_.push_back(script);
  }
  // What the page sends is no concern of the tests that use this host.
  void add_document_script(const std::string&) override {}
  void set_receiver(PageReceiver&) override {}

  std::vector<std::string> scripts() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return scripts_;
  }

  // The address the page is at, as the origin rule of the bound functions sees it.
  std::string source_url() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return source_;
  }
  void set_source_url(std::string url) {
    std::lock_guard<std::mutex> guard(mutex_);
    source_ = std::move(url);
  }

 private:
  mutable std::mutex mutex_;
  TaskQueue tasks_;
  std::vector<std::string> scripts_;
  std::string source_;
};

}  // namespace fernwalk::testing
