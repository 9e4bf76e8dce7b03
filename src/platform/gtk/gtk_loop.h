// The window thread's message loop on GTK: the GLib main loop of the default context, plus one
// queue through which any thread hands tasks to it. Posted app messages and dispatched web-view
// tasks both go through that one queue, so they run in the order they were handed in, as the
// messages of one Win32 message queue would.
#pragma once

#include <functional>
#include <memory>

#include "foundation/task_queue.h"

namespace fernwalk {

class GtkLoop : public std::enable_shared_from_this<GtkLoop> {
 public:
  // Created on the thread that runs the loop (the one that called gtk_init).
  static std::shared_ptr<GtkLoop> create();
  ~GtkLoop();
  GtkLoop(const GtkLoop&) = delete;
  GtkLoop& operator=(const GtkLoop&) = delete;

  // Runs `task` later on the loop's thread, after every task handed in before it. Callable from
  // any thread, the loop's own included (the task never runs inside post). False, and the task
  // is dropped, once quit() has been called.
  bool post(std::function<void()> task);

  // Runs the loop on the calling thread until quit().
  void run();
  // Ends run() once the event or task that runs now returns; tasks still queued are dropped.
  // Callable from any thread.
  void quit();
  bool quitting() const;

  // True on the loop's own thread.
  bool on_loop_thread() const;

 private:
  GtkLoop() = default;
  static int run_queued(void* data);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  TaskQueue tasks_;
};

}  // namespace fernwalk
