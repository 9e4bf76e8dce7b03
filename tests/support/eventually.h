// Waiting for something another process does: poll a condition with a generous limit, so that
// a slow, loaded machine only makes a test slower.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace fernwalk::testing {

// True once `condition` holds; false when `timeout` has passed without it.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace fernwalk::testing
