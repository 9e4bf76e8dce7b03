#include <windows.h>

#include "foundation/clock.h"

namespace fernwalk {

double wall_clock_seconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // FILETIME counts 100 ns steps since 1601-01-01; the log's scale is seconds since 1970 with
  // millisecond resolution.
  constexpr std::int64_t unix_epoch_in_file_time = 116444736000000000LL;
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  const std::int64_t ms = (ticks - unix_epoch_in_file_time) / 10000;
  return static_cast<double>(ms) / 1000.0;
}

std::uint64_t tick_ms() { return GetTickCount64(); }

void sleep_ms(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace fernwalk
