// The clock seam: wall-clock time in the log's time scale, a monotonic millisecond tick and
// sleeping. Code that must be tested at chosen times takes the values as arguments instead.
#pragma once

#include <cstdint>

namespace fernwalk {

// The current system time (UTC) as seconds since 1970-01-01, with millisecond resolution:
// the same scale as the game log's time stamps.
double wall_clock_seconds();

// Milliseconds since an arbitrary start that never goes backwards.
std::uint64_t tick_ms();

void sleep_ms(std::uint32_t milliseconds);

}  // namespace fernwalk
