// A program killed in the middle of an atomic write must leave the target whole: the old
// content or the new one, never an empty or a mixed file. A child process rewrites one file
// with two alternating contents of different sizes until it is killed at a random moment.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "foundation/files.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

// Every byte says which content it belongs to, so a mixed file cannot pass for either.
std::string content(char mark, std::size_t size) {
  std::string bytes = std::string(1, mark) + " " + std::to_string(size) + "\n";
  bytes.resize(size, mark);
  return bytes;
}

TEST(AtomicWriteCrashTest, KilledWriterLeavesOneWholeContent) {
  testing::TempFolder folder;
  const std::string target = folder / "settings.json";
  const std::string small = content('s', 4 * 1024);
  const std::string large = content('L', 40 * 1024);
  std::string error;
  ASSERT_TRUE(write_file_atomic(target, small, error)) << error;

  // Kill moments spread over one and a half rounds of the child's loop, however fast the disk is:
  // one round is measured first.
  const auto started = std::chrono::steady_clock::now();
  constexpr int measured_rounds = 4;
  for (int round = 0; round < measured_rounds; ++round) {
    ASSERT_TRUE(write_file_atomic(target, round % 2 == 0 ? large : small, error)) << error;
  }
  const auto round_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count() /
                        measured_rounds;

  constexpr int kills = 500;
  std::mt19937 random(20240501);
  std::uniform_int_distribution<long> delay_us(0, round_us * 3 / 2 + 100);
  int before_rename = 0;
  int after_rename = 0;
  int temporary_left = 0;
  std::string before = small;
  for (int kill_number = 0; kill_number < kills; ++kill_number) {
    // The kill moment counts from the end of the child's first write, which swaps the content:
    // starting a process, and its first write with cold pages, can take longer than a whole
    // round, and kills that all land there would prove nothing. From then on the two contents
    // alternate, so a kill before the next rename and one after it leave different files.
    const std::string& first = before == small ? large : small;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::close(ready[0]);
      std::string ignored;
      const char started_loop = 1;
      if (!write_file_atomic(target, first, ignored) || ::write(ready[1], &started_loop, 1) != 1) {
        ::_exit(1);
      }
      for (unsigned round = 0;; ++round) {
        write_file_atomic(target, round % 2 == 0 ? before : first, ignored);
      }
    }
    ::close(ready[1]);
    char started_loop = 0;
    ASSERT_EQ(::read(ready[0], &started_loop, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string now;
    ASSERT_TRUE(read_file(target, now)) << "kill " << kill_number;
    ASSERT_TRUE(now == small || now == large)
        << "kill " << kill_number << ": the file holds " << now.size() << " bytes";
    ++(now == first ? before_rename : after_rename);
    if (is_file(target + ".fernwalk.tmp")) ++temporary_left;
    before = now;
  }
  std::printf(
      "%d kills (one write took %ld us): before the next rename %d times, after it "
      "%d times, a temporary file left %d times\n",
      kills, static_cast<long>(round_us), before_rename, after_rename, temporary_left);
  // The kills must have met the writer both before and after its renames, or the test proved
  // nothing.
  EXPECT_GT(before_rename, 0);
  EXPECT_GT(after_rename, 0);
  EXPECT_GT(temporary_left, 0);
}

}  // namespace
}  // namespace fernwalk
