#include "foundation/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace fernwalk {
namespace {

// In a zone five and a half hours east of UTC the local time cannot pass for UTC by accident.
TEST(LocalTimeTest, FollowsTheLocalZone) {
  ::setenv("TZ", "FWT-5:30", 1);
  ::tzset();
  const std::time_t before = std::time(nullptr);
  const LocalTime now = local_time_now();
  const std::time_t after = std::time(nullptr);

  const auto matches = [&now](std::time_t utc) {
    const std::time_t shifted = utc + 5 * 3600 + 30 * 60;
    std::tm expected{};
    ::gmtime_r(&shifted, &expected);
    return now.year == expected.tm_year + 1900 && now.month == expected.tm_mon + 1 &&
           now.day == expected.tm_mday && now.hour == expected.tm_hour &&
           now.minute == expected.tm_min && now.second == expected.tm_sec;
  };
  EXPECT_TRUE(matches(before) || matches(after))
      << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":" << now.minute
      << ":" << now.second;
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace fernwalk
