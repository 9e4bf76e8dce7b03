/*
 * Tests both sides of a meeting between two copies of the program, with a fake in place of the
 * other one. The newcomer tries the lock; if it is taken, claim_single_instance weighs the running
 * copy's version and answer, then either brings that copy forward and gives up, or gets it to
 * leave and waits for the lock. On the running side, serve_later_copies installs the two handlers
 * that such a newcomer reaches. The fake's fields script the other copy, and its call list shows
 * what was asked and in which order.
 */
#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/fake_single_instance.h"

namespace fernwalk {
namespace {

using Calls = std::vector<std::string>;
using Posts = std::vector<testing::FakeDesktopWindow::Post>;

class SingleInstanceTest : public testing::AppFixture {
 protected:
  // The leading space and the closing line break make the match cover the message to its end, so
  // one that goes on further does not count.
  bool logged(const std::string& line) const {
    return log_lines().find(" " + line + "\r\n") != std::string::npos;
  }
  testing::FakeSingleInstance other;
};

// A new copy of version 317 meets the running copy the case describes.
struct Meeting {
  const char* name;
  bool present;
  // 0 stands for a running copy whose version is unknown.
  int their_code;
  // 1 means that the running copy steps aside, 0 and 2 that it stays, and an empty value that it
  // did not answer at all.
  std::optional<std::intptr_t> answer;
  // 0 means that no process id was found, so there is nothing to end and the newcomer falls back
  // to showing the running copy.
  std::uint32_t pid;
  bool can_end;
  // Whether the lock becomes free during the wait; if not, the newcomer does not start even though
  // the older copy was asked to go.
  bool lock_comes;
  bool starts;
  Calls calls;  // after "try lock"
};

// Every "show" is preceded by the hand-over of the right to come to the front: the running copy
// raises its window from the background, which Windows allows only with it.
TEST_F(SingleInstanceTest, TheNewcomerShowsTheRunningCopyOrTakesOver) {
  const std::optional<std::intptr_t> hung;
  // The rows pin the limits against 317: versions 1 and 299 are told to exit, 300 to 316 to step
  // aside, while 0, 317 and 318 are asked with "newer 317 3000". Only a missing answer to that
  // question leads on to "pid" and "end".
  const Meeting meetings[] = {
      {"no window yet", false, 0, 0, 0, true, true, false, {"present", "come forward", "show"}},
      {"the same version",
       true,
       317,
       0,
       0,
       true,
       true,
       false,
       {"present", "version", "newer 317 3000", "come forward", "show"}},
      {"a newer one",
       true,
       318,
       0,
       0,
       true,
       true,
       false,
       {"present", "version", "newer 317 3000", "come forward", "show"}},
      {"an unknown one that stays",
       true,
       0,
       2,
       0,
       true,
       true,
       false,
       {"present", "version", "newer 317 3000", "come forward", "show"}},
      {"an unknown one that steps aside",
       true,
       0,
       1,
       0,
       true,
       true,
       true,
       {"present", "version", "newer 317 3000", "wait 30000"}},
      {"an older one that knows stepping aside",
       true,
       300,
       0,
       0,
       true,
       true,
       true,
       {"present", "version", "step aside", "wait 30000"}},
      {"the newest older one",
       true,
       316,
       0,
       0,
       true,
       true,
       true,
       {"present", "version", "step aside", "wait 30000"}},
      {"an older one that only exits",
       true,
       299,
       0,
       0,
       true,
       true,
       true,
       {"present", "version", "exit", "wait 30000"}},
      {"the oldest one",
       true,
       1,
       0,
       0,
       true,
       true,
       true,
       {"present", "version", "exit", "wait 30000"}},
      {"an older one that does not go in time",
       true,
       310,
       0,
       0,
       true,
       false,
       false,
       {"present", "version", "step aside", "wait 30000"}},
      {"a hung one",
       true,
       317,
       hung,
       42,
       true,
       true,
       true,
       {"present", "version", "newer 317 3000", "pid", "end 42 3000", "wait 30000"}},
      {"a hung one without a process id",
       true,
       317,
       hung,
       0,
       true,
       true,
       false,
       {"present", "version", "newer 317 3000", "pid", "come forward", "show"}},
      {"a hung one that cannot be had",
       true,
       317,
       hung,
       42,
       false,
       true,
       false,
       {"present", "version", "newer 317 3000", "pid", "end 42 3000", "come forward", "show"}},
  };
  for (const Meeting& m : meetings) {
    SCOPED_TRACE(m.name);
    // A new fake per row also empties the call list, which is compared as a whole.
    other = testing::FakeSingleInstance{};
    other.present = m.present;
    other.version_code = m.their_code;
    other.answer = m.answer;
    other.pid = m.pid;
    other.can_end = m.can_end;
    other.lock_comes = m.lock_comes;
    EXPECT_EQ(claim_single_instance(other, 317), m.starts);
    Calls expected = {"try lock"};
    expected.insert(expected.end(), m.calls.begin(), m.calls.end());
    EXPECT_EQ(other.calls, expected);
  }
}

TEST_F(SingleInstanceTest, TheFirstCopyTakesTheLockAndAsksNobody) {
  other.lock_free = true;
  EXPECT_TRUE(claim_single_instance(other));
  // A free lock settles it, with no look for a window and no question about versions.
  EXPECT_EQ(other.calls, Calls{"try lock"});
  EXPECT_EQ(log_lines(), "");
}

TEST_F(SingleInstanceTest, OnlyAnOlderCopyIsToldWhy) {
  // The equal version goes first, while the log is still empty; after the older copy's line the
  // check for an empty log could not hold.
  other.version_code = 317;
  claim_single_instance(other, 317);
  EXPECT_EQ(log_lines(), "");

  other = testing::FakeSingleInstance{};
  other.version_code = 300;
  claim_single_instance(other, 317);
  EXPECT_TRUE(logged("An older copy is running; asking it to close"));
}

TEST_F(SingleInstanceTest, TheRunningCopyShowsItselfAndMakesWayForNewerCopies) {
  serve_later_copies(other, state);
  EXPECT_EQ(other.calls, Calls{"serve"});
  // Stops the test here if no handlers were stored, because the calls below need both.
  ASSERT_TRUE(other.show);
  ASSERT_TRUE(other.newer_copy);

  other.show();
  EXPECT_EQ(window.posts(), (Posts{{WM_SHOW_MAIN, 0}}));

  window.clear_posts();
  // An equal version and a negative one are both refused with 0, and nothing is posted.
  EXPECT_EQ(other.newer_copy(version_code), 0);
  EXPECT_EQ(other.newer_copy(-1), 0);
  EXPECT_TRUE(window.posts().empty());
  // Stepping aside is posted to the window rather than done inside the call, so the answer 1 can
  // go back to the newcomer first.
  EXPECT_EQ(other.newer_copy(version_code + 1), 1);
  EXPECT_EQ(window.posts(), (Posts{{WM_STEP_ASIDE, 0}}));
  EXPECT_TRUE(logged("A newer copy was started; stepping aside"));

  // Once it exits, it shows nothing any more.
  window.clear_posts();
  state.exiting = true;
  other.show();
  EXPECT_TRUE(window.posts().empty());
}

}  // namespace
}  // namespace fernwalk
