#include "foundation/diagnostic_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

constexpr std::size_t rotation_limit = 262144;
const std::regex stamp_pattern(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

std::string content_of(const std::string& path) {
  std::string bytes;
  read_file(path, bytes);
  return bytes;
}

// The log's path is process-wide, so every test names its own file and forgets it at the end.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_path(log); }
  void TearDown() override { set_log_path(""); }

  testing::TempFolder folder;
  const std::string log = folder / "helper.log";
  const std::string old = log + ".old";
};

// Splits a log into its lines, each checked for the stamp, the blank and the CR LF.
std::vector<std::string> messages_of(const std::string& bytes) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "unfinished line at byte " << start;
    if (end == std::string::npos) break;
    const std::string line = bytes.substr(start, end - start);
    EXPECT_GT(line.size(), 20u) << line;
    EXPECT_TRUE(std::regex_match(line.substr(0, 19), stamp_pattern)) << line;
    EXPECT_EQ(line[19], ' ') << line;
    messages.push_back(line.substr(20));
    start = end + 2;
  }
  return messages;
}

TEST_F(DiagnosticLogTest, WritesNothingWithoutAPath) {
  set_log_path("");
  write_log("Start 0.3.17");
  EXPECT_FALSE(is_file(log));
  EXPECT_TRUE(list_files(folder.path()).empty());
}

TEST_F(DiagnosticLogTest, LineIsStampBlankMessageAndCrLf) {
  const std::string message =
      "Start 0.3.17 \xe2\x80\x94 Gr\xc3\xbc\xc3\x9f"
      "e \xf0\x9f\xa6\x95";
  write_log(message);
  write_log("Exit");
  const std::string bytes = content_of(log);
  EXPECT_EQ(messages_of(bytes), (std::vector<std::string>{message, "Exit"}));
  EXPECT_EQ(bytes.size(), 2 * (19 + 1 + 2) + message.size() + 4);  // nothing else, no BOM
}

// Texts from outside (a version file, a system's sentence) go into messages as they came: a
// line break in one must not forge a line of its own, nor any other control character garble it.
TEST_F(DiagnosticLogTest, ControlCharactersAreWrittenAsEscapes) {
  write_log("Update to 9.9\r\n2024-05-01 18:22:03 Update installed\tnow\x1b[2J\x7f\x01");
  const std::string bytes = content_of(log);
  EXPECT_EQ(
      messages_of(bytes),
      (std::vector<std::string>{
          "Update to 9.9\\r\\n2024-05-01 18:22:03 Update installed\\tnow\\x1B[2J\\x7F\\x01"}));
}

TEST_F(DiagnosticLogTest, RotatesOnlyAboveTheLimit) {
  ASSERT_TRUE(write_file(old, "an ancient generation"));
  ASSERT_TRUE(write_file(log, std::string(rotation_limit, 'x')));
  write_log("at the limit");
  EXPECT_EQ(content_of(old), "an ancient generation");
  const std::string grown = content_of(log);
  ASSERT_GT(grown.size(), rotation_limit);
  EXPECT_EQ(messages_of(grown.substr(rotation_limit)), std::vector<std::string>{"at the limit"});

  write_log("first of a new generation");
  EXPECT_EQ(content_of(old), grown);
  EXPECT_EQ(messages_of(content_of(log)), std::vector<std::string>{"first of a new generation"});
}

TEST_F(DiagnosticLogTest, RetriesRotationWhileTheOldGenerationStays) {
  // A folder in the way cannot be deleted, and the move refuses to replace it.
  ASSERT_TRUE(ensure_directory(old));
  ASSERT_TRUE(write_file(old + "/keep", "x"));
  ASSERT_TRUE(write_file(log, std::string(rotation_limit + 1, 'x')));
  write_log("one");
  write_log("two");
  EXPECT_TRUE(is_directory(old));
  const std::string grown = content_of(log);
  EXPECT_EQ(messages_of(grown.substr(rotation_limit + 1)),
            (std::vector<std::string>{"one", "two"}));

  ASSERT_TRUE(remove_file(old + "/keep"));
  std::error_code ignored;
  std::filesystem::remove(old, ignored);
  write_log("three");
  EXPECT_EQ(content_of(old), grown);
  EXPECT_EQ(messages_of(content_of(log)), std::vector<std::string>{"three"});
}

TEST_F(DiagnosticLogTest, UnopenableLogIsIgnored) {
  ASSERT_TRUE(ensure_directory(folder / "a folder"));
  for (const std::string& unopenable : {folder / "missing/helper.log", folder / "a folder"}) {
    set_log_path(unopenable);
    write_log("lost");
  }
  EXPECT_FALSE(is_directory(folder / "missing"));
  EXPECT_TRUE(is_directory(folder / "a folder"));
  EXPECT_TRUE(list_files(folder / "a folder").empty());
}

// Eight threads write many short lines through several rotations. The lock must keep each
// line whole and each rotation single: then the two kept generations are exactly the latest
// lines written, in order. For every thread that means its lines there run without a gap up to
// its last one (any line written after a kept line is kept too), nothing appears twice, and the
// old generation is a whole one (over the limit), not the scrap that a second, racing rotation
// would leave behind after deleting the real one.
TEST_F(DiagnosticLogTest, ConcurrentWritersKeepLinesAndGenerationsWhole) {
  constexpr int threads = 8;
  constexpr int lines_per_thread = 5000;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < lines_per_thread; ++i) {
        write_log("t" + std::to_string(t) + " " + std::to_string(i));
      }
    });
  }
  for (std::thread& w : writers) w.join();

  const std::string previous = content_of(old);
  const std::string current = content_of(log);
  const std::size_t longest_line = 19 + 1 + 7 + 2;
  EXPECT_GT(previous.size(), rotation_limit);
  EXPECT_LE(previous.size(), rotation_limit + longest_line);
  EXPECT_LE(current.size(), rotation_limit + longest_line);

  std::map<int, std::vector<int>> seen;  // thread -> its line numbers, in file order
  std::size_t kept = 0;
  for (const std::string& bytes : {previous, current}) {
    for (const std::string& message : messages_of(bytes)) {
      int thread = -1;
      int number = -1;
      ASSERT_EQ(std::sscanf(message.c_str(), "t%d %d", &thread, &number), 2) << message;
      ASSERT_EQ(message, "t" + std::to_string(thread) + " " + std::to_string(number));
      seen[thread].push_back(number);
      ++kept;
    }
  }
  // Several rotations happened: far fewer lines are kept than were written.
  EXPECT_LT(kept, static_cast<std::size_t>(threads * lines_per_thread) / 2);
  ASSERT_FALSE(seen.empty());
  for (const auto& [thread, numbers] : seen) {
    EXPECT_EQ(numbers.back(), lines_per_thread - 1) << "thread " << thread;
    for (std::size_t k = 1; k < numbers.size(); ++k) {
      ASSERT_EQ(numbers[k], numbers[k - 1] + 1) << "thread " << thread;
    }
  }
}

// The race itself, met head on and checked exactly, several times over: each round makes the
// current generation just too big and lets eight writers start at the same instant, so every
// one of them finds a rotation due. Exactly one rotation may happen: the old generation is
// then byte for byte the one that was due, and the new one holds every line of the round once,
// in each writer's order.
TEST_F(DiagnosticLogTest, WritersMeetingADueRotationRotateOnce) {
  constexpr int threads = 8;
  constexpr int lines_per_thread = 10;
  constexpr int rounds = 100;
  for (int round = 0; round < rounds; ++round) {
    std::uint64_t size = 0;
    std::string ignored;
    read_file_range(log, 0, 0, ignored, size);
    ASSERT_TRUE(append_file(log, std::string(rotation_limit + 1 - size, '#')));
    const std::string due = content_of(log);

    std::atomic<int> waiting{threads};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([t, &waiting] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (int i = 0; i < lines_per_thread; ++i) {
          write_log("t" + std::to_string(t) + " " + std::to_string(i));
        }
      });
    }
    for (std::thread& w : writers) w.join();

    ASSERT_TRUE(content_of(old) == due) << "round " << round << ": a generation was lost";
    std::map<int, std::vector<int>> seen;
    for (const std::string& message : messages_of(content_of(log))) {
      int thread = -1;
      int number = -1;
      ASSERT_EQ(std::sscanf(message.c_str(), "t%d %d", &thread, &number), 2) << message;
      seen[thread].push_back(number);
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads)) << "round " << round;
    for (const auto& [thread, numbers] : seen) {
      ASSERT_EQ(numbers.size(), static_cast<std::size_t>(lines_per_thread)) << "round " << round;
      for (int i = 0; i < lines_per_thread; ++i) ASSERT_EQ(numbers[i], i) << "round " << round;
    }
  }
}

// Both stamps are local time: compared with the C library's own local time, read just before
// and just after, so a second boundary in between does not matter.
TEST(TimestampTest, StampsAreLocalTime) {
  const auto formatted = [](const char* format, std::time_t when) {
    char text[40];
    std::strftime(text, sizeof text, format, std::localtime(&when));
    return std::string(text);
  };
  const std::time_t before = std::time(nullptr);
  const std::string stamp = local_timestamp();
  const std::string compact = compact_timestamp();
  const std::time_t after = std::time(nullptr);

  ASSERT_EQ(stamp.size(), 19u);
  EXPECT_TRUE(stamp == formatted("%Y-%m-%d %H:%M:%S", before) ||
              stamp == formatted("%Y-%m-%d %H:%M:%S", after))
      << stamp;
  ASSERT_EQ(compact.size(), 19u);
  EXPECT_TRUE(std::regex_match(compact, std::regex(R"(\d{8}-\d{6}-\d{3})"))) << compact;
  EXPECT_TRUE(compact.substr(0, 15) == formatted("%Y%m%d-%H%M%S", before) ||
              compact.substr(0, 15) == formatted("%Y%m%d-%H%M%S", after))
      << compact;
}

}  // namespace
}  // namespace fernwalk
