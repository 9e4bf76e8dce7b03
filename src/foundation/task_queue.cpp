#include "foundation/task_queue.h"

#include <utility>

namespace fernwalk {

TaskQueue::Pushed TaskQueue::push(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard guard(mutex_);
    if (closed_) return Pushed::dropped;
    tasks_.push_back(std::move(task));
    wake = !woken_;
    woken_ = true;
  }
  ready_.notify_one();
  return wake ? Pushed::wake : Pushed::queued;
}

std::size_t TaskQueue::run_batch() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard guard(mutex_);
    if (closed_) return 0;
    batch.swap(tasks_);
    woken_ = false;
  }
  std::size_t ran = 0;
  for (std::function<void()>& task : batch) {
    if (closed()) break;
    // Run without the lock: a task may push further tasks or close the queue.
    task();
    ++ran;
  }
  return ran;
}

bool TaskQueue::wait() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
  return !closed_;
}

void TaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard guard(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  ready_.notify_all();
  // Let go of the dropped tasks outside the lock: what they hold may push on its way out.
}

bool TaskQueue::closed() const {
  std::lock_guard guard(mutex_);
  return closed_;
}

std::size_t TaskQueue::size() const {
  std::lock_guard guard(mutex_);
  return tasks_.size();
}

}  // namespace fernwalk
