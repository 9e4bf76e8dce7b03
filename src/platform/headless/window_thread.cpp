/*
 * Hands posted tasks to one thread in batches.
 */
#include "platform/headless/window_thread.h"

#include <utility>

namespace fernwalk {

// Queues before waking, so the woken loop finds the task.
void WindowThread::post(std::function<void()> task) {
  if (tasks_.push(std::move(task)) == TaskQueue::Pushed::wake && wake_) wake_();
}

void WindowThread::run() {
  while (tasks_.wait()) tasks_.run_batch();
}

}  // namespace fernwalk
