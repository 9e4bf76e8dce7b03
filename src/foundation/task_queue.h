// Tasks that any thread hands to one thread, which runs them in the order they were handed in:
// what every window thread has, whatever its loop (GLib's, a Win32 message loop, or the
// headless program's own). The loop is its owner's; the queue only says when the loop must be
// woken, once for each batch, so a burst of tasks costs one wake-up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace fernwalk {

class TaskQueue {
 public:
  enum class Pushed {
    queued,   // behind others that the loop has been woken for already
    wake,     // the first of a batch: the owner wakes its loop, which calls run_batch()
    dropped,  // the queue is closed
  };

  // Callable from any thread; the task never runs inside push.
  Pushed push(std::function<void()> task);

  // Runs the tasks queued now, in order, on the calling thread; tasks they push form the next
  // batch. Once the queue is closed (by a task or another thread) the rest is dropped. Returns
  // how many ran. The queue must outlive the call, even when a task lets go of its owner.
  std::size_t run_batch();

  // Waits until a task is queued or the queue is closed: false once closed. For a thread whose
  // only loop is this queue.
  bool wait();

  // Drops what is queued and every task handed in from now on, and ends a wait. Callable from
  // any thread.
  void close();
  bool closed() const;

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool woken_ = false;  // the loop has been told of the batch waiting now
  bool closed_ = false;
};

}  // namespace fernwalk
