/*
 * Fills the local time from a single GetLocalTime call, so the fields belong to one moment, even
 * around midnight.
 */
#include <windows.h>

#include "foundation/local_time.h"

namespace fernwalk {

LocalTime local_time_now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  LocalTime local;
  local.year = now.wYear;
  local.month = now.wMonth;
  local.day = now.wDay;
  local.hour = now.wHour;
  local.minute = now.wMinute;
  local.second = now.wSecond;
  local.millisecond = now.wMilliseconds;
  return local;
}

}  // namespace fernwalk
