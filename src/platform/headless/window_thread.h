// The headless program's stand-in for a window thread's message loop: one queue of tasks that
// the main thread runs in the order they were handed in. Page requests from standard input,
// tasks dispatched to the "web view" and app messages posted to the "window" all become tasks
// here, so they are served one at a time on one thread, as the windowed program serves them.
#pragma once

#include <functional>
#include <utility>

#include "foundation/task_queue.h"

namespace fernwalk {

class WindowThread {
 public:
  // Callable from any thread; nothing waits for the task. Tasks handed in after quit() are
  // dropped.
  void post(std::function<void()> task);

  // Runs tasks on the calling thread until quit() is called (by a task or by another thread).
  // Tasks still queued then are dropped, like the messages of a window loop that has ended.
  void run();

  // Ends run() after the task that is running now.
  void quit() { tasks_.close(); }

  bool quitting() const { return tasks_.closed(); }

  // For a window thread whose loop is the system's own (the Windows program with its page on
  // standard input and output): `wake` is called, on the posting thread, when a post begins a
  // batch, and the system's loop then calls run_pending() on the window thread. Set once,
  // before any post.
  void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }
  // Runs the tasks queued now, in order, on the calling thread; tasks they post wait for the
  // next call. Nothing once quit() was called.
  void run_pending() { tasks_.run_batch(); }

 private:
  std::function<void()> wake_;
  TaskQueue tasks_;
};

}  // namespace fernwalk
