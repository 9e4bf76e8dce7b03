// The window thread of a fake web view: dispatched tasks wait in a TaskQueue until the test runs
// them, in the order they were handed in, as the window thread would run them.
#pragma once

#include <cstddef>

#include "foundation/task_queue.h"

namespace fernwalk::testing {

// Runs the queued tasks in order, including tasks they queue themselves; returns how many ran.
inline std::size_t run_all(TaskQueue& queue) {
  std::size_t ran = 0;
  while (const std::size_t batch = queue.run_batch()) ran += batch;
  return ran;
}

}  // namespace fernwalk::testing
