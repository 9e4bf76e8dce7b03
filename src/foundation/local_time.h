// The system's local date and time, read once per call. Each platform reads it its own way
// (the C library's thread-safe local time here, the system's local time on Windows).
#pragma once

namespace fernwalk {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalTime local_time_now();

}  // namespace fernwalk
