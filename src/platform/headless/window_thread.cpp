#include "platform/headless/window_thread.h"

#include <utility>

namespace fernwalk {

void WindowThread::post(std::function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    if (quit_) return;
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
  if (wake_) wake_();
}

void WindowThread::run_pending() {
  std::deque<std::function<void()>> due;
  {
    std::lock_guard guard(mutex_);
    if (quit_) return;
    due.swap(tasks_);
  }
  for (std::function<void()>& task : due) {
    // A task may end the loop; what was queued behind it is dropped, as run() drops it.
    if (quitting()) return;
    task();
  }
}

void WindowThread::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
      if (quit_) {
        tasks_.clear();
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run without the queue's lock: a task may post further tasks or end the loop.
    task();
  }
}

void WindowThread::quit() {
  {
    std::lock_guard guard(mutex_);
    quit_ = true;
  }
  ready_.notify_all();
}

bool WindowThread::quitting() const {
  std::lock_guard guard(mutex_);
  return quit_;
}

}  // namespace fernwalk
