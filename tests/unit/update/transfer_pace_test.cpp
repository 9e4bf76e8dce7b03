// The limits a request is held to, on a clock of the test's own: a deadline for the whole
// request and a floor of bytes in every window, as both HTTP stacks ask them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "update/http.h"

namespace fernwalk {
namespace {

// `at_ms` counts from the start of the request, and `received` is the total so far, not the bytes
// since the previous step.
struct Step {
  std::uint64_t at_ms;
  std::uint64_t received;
};

// The first step at which the pace says stop (-1: never), and why.
std::pair<int, std::string> run(const HttpLimits& limits, const std::vector<Step>& steps) {
  // The clock must be set before the pace is made, since the pace reads it through the lambda.
  // Starting at 1000 shows that times count from the request's start, not from zero.
  std::uint64_t now = 1000;
  TransferPace pace(limits, [&now] { return now; });
  for (std::size_t i = 0; i < steps.size(); ++i) {
    now = 1000 + steps[i].at_ms;
    if (!pace.keep_going(steps[i].received)) return {static_cast<int>(i), pace.why()};
  }
  return {-1, pace.why()};
}

TEST(TransferPace, StopsAtTheDeadlineOrBelowTheFloor) {
  // The fields are the deadline in ms, the floor in bytes and the window in ms; zeros switch a
  // limit off.
  const HttpLimits deadline{30000, 0, 0};
  const HttpLimits floor{0, 16 * 1024, 30000};
  // A limit applies at the exact millisecond: 29999 passes, 30000 stops. Each window counts from
  // the total at its start: 30000 - 20000 = 10000 bytes is below 16384, but 32768 - 16384 is just
  // enough. After a redirect the total falls from 20000 to 500; an unsigned difference would wrap
  // to a huge number and hide the stall.
  const struct {
    const char* what;
    HttpLimits limits;
    std::vector<Step> steps;
    int stops_at;
    std::string why;
  } cases[] = {
      {"a version file dripping 2 bytes a second",
       deadline,
       {{10000, 20}, {29999, 60}, {30000, 60}, {31000, 62}},
       2,
       "the site sent too slowly: not done within 30 s"},
      {"a version file in time", deadline, {{100, 50}, {29000, 90}}, -1, ""},
      {"a download that keeps its pace",
       floor,
       {{29000, 16384}, {30000, 16384}, {59000, 32768}, {60000, 32768}},
       -1,
       ""},
      {"a download that slows down",
       floor,
       {{29000, 20000}, {30000, 20000}, {60000, 30000}},
       2,
       "the site sent too slowly: less than 16 KiB in 30 s"},
      {"a stalled connection",
       floor,
       {{1000, 0}, {30000, 0}},
       1,
       "the site sent too slowly: less than 16 KiB in 30 s"},
      {"a count that starts again after a redirect, then stalls",
       floor,
       {{29000, 20000}, {30000, 20000}, {31000, 500}, {60000, 600}},
       3,
       "the site sent too slowly: less than 16 KiB in 30 s"},
      {"no limits", HttpLimits{}, {{1000, 0}, {86400000, 1}}, -1, ""},
  };
  for (const auto& c : cases) {
    const auto [stopped, why] = run(c.limits, c.steps);
    EXPECT_EQ(stopped, c.stops_at) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
}

TEST(TransferPace, OnceStoppedItStaysStoppedAndBoundsEveryWait) {
  std::uint64_t now = 0;
  TransferPace pace({5000, 0, 0}, [&now] { return now; });
  now = 6000;
  EXPECT_FALSE(pace.keep_going(1));
  // Turning the clock back puts it inside the deadline again, yet the answer stays no.
  now = 0;
  EXPECT_FALSE(pace.keep_going(1));
  EXPECT_TRUE(pace.stopped());
  EXPECT_EQ(TransferPace(program_download_limits).wait_limit_ms(), 30000u);
  EXPECT_EQ(TransferPace(version_file_limits).wait_limit_ms(), 30000u);
  // The shorter of the limits in force bounds a wait, here the deadline of 2000 against a window
  // of 30000; with no limits the result is 0.
  EXPECT_EQ(TransferPace({2000, 1024, 30000}).wait_limit_ms(), 2000u);
  EXPECT_EQ(TransferPace(HttpLimits{}).wait_limit_ms(), 0u);
}

}  // namespace
}  // namespace fernwalk
