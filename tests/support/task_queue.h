// The window thread of a fake web view: dispatched tasks wait here until the test runs them, in
// the order they were handed in, as the window thread would run them.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace fernwalk::testing {

class TaskQueue {
 public:
  // Callable from any thread.
  void push(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(std::move(task));
  }

  // Runs the queued tasks in order, including tasks they queue themselves; returns how many ran.
  std::size_t run_pending() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (pending_.empty()) return ran;
        task = std::move(pending_.front());
        pending_.pop_front();
      }
      task();
      ++ran;
    }
  }

  std::size_t pending_count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pending_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
};

}  // namespace fernwalk::testing
