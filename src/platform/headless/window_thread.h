// The headless program's stand-in for a window thread's message loop: one queue of tasks that
// the main thread runs in the order they were handed in. Page requests from standard input,
// tasks dispatched to the "web view" and app messages posted to the "window" all become tasks
// here, so they are served one at a time on one thread, as the windowed program serves them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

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
  void quit();

  bool quitting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
};

}  // namespace fernwalk
