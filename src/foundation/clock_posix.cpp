/*
 * Cuts the system's realtime and monotonic clocks down to whole milliseconds, and sleeps on
 * through signals.
 */
#include <time.h>

#include <cerrno>

#include "foundation/clock.h"

namespace fernwalk {

double wall_clock_seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Millisecond resolution, like the log's stamps.
  const std::int64_t ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return static_cast<double>(ms) / 1000.0;
}

std::uint64_t tick_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void sleep_ms(std::uint32_t milliseconds) {
  // Split because nanosleep rejects a nanosecond part of 1000000000 or more: 1500 ms gives 1 s and
  // 500000000 ns.
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupting signal leaves the unslept time in `rest`, so the retry sleeps only that.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace fernwalk
