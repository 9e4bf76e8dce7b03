/*
 * Runs a log reader on real files in a temporary folder and calls its line splitter directly on
 * strings. The file tests append to, replace, truncate or delete the log between polls, then check
 * the delivered lines, the restart flag and the reader's offset, head and pending text. The
 * fixture keeps one reader and one flag, which a plain poll sets anew. Where a test is about a
 * change to the log, it polls first, because the reader needs an earlier state to compare with.
 */
#include "tracking/log_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A movement line the pre-selection keeps, told apart by `n`.
std::string move(int n) {
  // `ClientMove Time` is the text that gets the line kept. With a one-digit `n` the line has 69
  // bytes, 71 with CR LF, and the tests below count on such lengths.
  return "[2025.03.14-18.05.22:123][ 12]LogNetPlayerMovement: ClientMove Time " + std::to_string(n);
}
const std::string chatter = "[2025.03.14-18.05.22:124][ 12]LogTemp: nothing to see here";
const std::string opened_a = "Log file open, 03/14/25 18:02:11";
const std::string opened_b = "Log file open, 03/14/25 21:40:57";

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next poll. Binary mode keeps CR LF as given, which the byte offsets depend on.
void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
void append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}
// Puts `bytes` in place of the file at once, as a program that writes a new log does.
void replace(const std::string& path, const std::string& bytes) {
  write(path + ".new", bytes);
  std::filesystem::rename(path + ".new", path);
}

class LogReaderTest : public ::testing::Test {
 protected:
  std::vector<std::string> poll() { return reader.poll(restarted); }
  // Polls until the reader has caught up and returns everything it delivered.
  std::vector<std::string> poll_all() {
    std::vector<std::string> all;
    bool any_restart = false;
    do {
      for (std::string& line : poll()) all.push_back(std::move(line));
      any_restart = any_restart || restarted;
    } while (reader.catchingUp());
    restarted = any_restart;
    return all;
  }

  testing::TempFolder folder;
  std::string log = folder / "TheIsle.log";
  LogReader reader{log, LogReader::tracker_chunk_limit};
  bool restarted = false;
};

TEST_F(LogReaderTest, NoLogMeansNoLinesAndNoRestart) {
  EXPECT_THAT(poll(), IsEmpty());
  EXPECT_FALSE(restarted);
  EXPECT_FALSE(reader.logExists());
  EXPECT_FALSE(reader.catchingUp());
}

TEST_F(LogReaderTest, FirstPollRestartsAndReadsTheExistingLogInChunks) {
  std::string bytes = opened_a + "\r\n";
  std::vector<std::string> expected = {opened_a};
  for (int n = 0; n < 40; ++n) {
    bytes += chatter + "\r\n" + move(n) + "\r\n";
    expected.push_back(move(n));
  }
  write(log, bytes);
  LogReader small(log, 1000);

  std::vector<std::string> first = small.poll(restarted);
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(small.logExists());
  EXPECT_TRUE(small.catchingUp());
  // The offset counts bytes read, not bytes delivered: the cut falls inside a chatter line, whose
  // beginning is held until the rest arrives.
  EXPECT_EQ(small.offset(), 1000u);
  // Exactly the lines that end within the first 1000 bytes.
  const std::size_t complete = bytes.substr(0, 1000).rfind('\n') + 1;
  ASSERT_FALSE(first.empty());
  // The first 951 bytes hold the opening line and the pairs for 0 to 6, so the last line delivered
  // is move(6). The search after the cut works because no later number starts with 6; move(3)
  // would also be found in move(30).
  EXPECT_NE(bytes.substr(0, complete).find(first.back() + "\r\n"), std::string::npos);
  EXPECT_EQ(bytes.substr(complete).find(first.back()), std::string::npos);

  std::vector<std::string> all = first;
  int polls = 1;
  while (small.catchingUp()) {
    for (std::string& line : small.poll(restarted)) all.push_back(std::move(line));
    EXPECT_FALSE(restarted);
    ++polls;
  }
  EXPECT_EQ(all, expected);
  // The division rounds up: the log has 5,304 bytes, and (5304 + 999) / 1000 gives 6 polls, the
  // last one reading 304 bytes.
  EXPECT_EQ(polls, static_cast<int>((bytes.size() + 999) / 1000));
  EXPECT_EQ(small.offset(), bytes.size());

  EXPECT_THAT(small.poll(restarted), IsEmpty());
  EXPECT_FALSE(restarted);
  EXPECT_FALSE(small.catchingUp());
}

TEST_F(LogReaderTest, FollowsAppendedLinesOnlyOnce) {
  write(log, opened_a + "\r\n" + move(1) + "\r\n");
  EXPECT_THAT(poll(), ElementsAre(opened_a, move(1)));
  EXPECT_TRUE(restarted);
  EXPECT_THAT(poll(), IsEmpty());
  EXPECT_FALSE(restarted);
  append(log, chatter + "\r\n" + move(2) + "\r\n" + move(3) + "\n");
  EXPECT_THAT(poll(), ElementsAre(move(2), move(3)));
  EXPECT_FALSE(restarted);
}

TEST_F(LogReaderTest, NewLogWithAnotherFirstLineStartsOverEvenWhenLonger) {
  write(log, opened_a + "\r\n" + move(1) + "\r\n");
  poll();
  std::string newer = opened_b + "\r\n";
  for (int n = 100; n < 110; ++n) newer += move(n) + "\r\n";
  // The new log has 764 bytes against an offset of 105, so its size gives no hint of a new file.
  // The difference is in the opening line, within the 64 bytes the head holds.
  ASSERT_GT(newer.size(), reader.offset());
  replace(log, newer);

  const std::vector<std::string> lines = poll();
  EXPECT_TRUE(restarted);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.front(), opened_b);
  EXPECT_EQ(lines.back(), move(109));
  EXPECT_EQ(reader.head(), newer.substr(0, 64));
}

TEST_F(LogReaderTest, TruncatedLogWithTheSameHeadStartsOverBySize) {
  std::string bytes = opened_a + "\r\n";
  for (int n = 0; n < 10; ++n) bytes += move(n) + "\r\n";
  write(log, bytes);
  poll();
  // This keeps 34 + 2 * 71 = 176 of 744 bytes: the opening line and two whole movements. The
  // 64-byte head still matches, so only a size below the offset shows that the log was cut.
  const std::size_t keep = opened_a.size() + 2 + 2 * (move(0).size() + 2);
  std::filesystem::resize_file(log, keep);

  EXPECT_THAT(poll(), ElementsAre(opened_a, move(0), move(1)));
  EXPECT_TRUE(restarted);
  EXPECT_EQ(reader.offset(), keep);
}

TEST_F(LogReaderTest, YoungLogGrowsItsFingerprintWithoutStartingOver) {
  const std::string bytes = opened_a + "\r\n" + move(1) + "\r\n" + move(2) + "\r\n";
  std::size_t written = 0;
  std::vector<std::string> all;
  // The steps end inside the opening line, after it, and just below, at and above 64 bytes. The
  // first movement ends at byte 105, so both movements come with the last step.
  for (const std::size_t upto : {std::size_t{10}, std::size_t{40}, std::size_t{63}, std::size_t{64},
                                 std::size_t{90}, bytes.size()}) {
    append(log, bytes.substr(written, upto - written));
    written = upto;
    for (std::string& line : poll()) all.push_back(std::move(line));
    // The first sight of the file is the only restart. A head that grew from 10 to 40 bytes still
    // begins with the same bytes and must not pass for another log.
    EXPECT_EQ(restarted, upto == 10) << "after " << upto << " bytes";
    EXPECT_EQ(reader.head(), bytes.substr(0, std::min<std::size_t>(upto, 64)));
  }
  EXPECT_THAT(all, ElementsAre(opened_a, move(1), move(2)));
}

TEST_F(LogReaderTest, EmptyLogIsFollowedOnceItGetsLines) {
  write(log, "");
  EXPECT_THAT(poll(), IsEmpty());
  // Finding the file counts as the restart, even at zero bytes, so the first line appended later
  // does not report a second one.
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(reader.logExists());
  append(log, opened_a + "\r\n");
  EXPECT_THAT(poll(), ElementsAre(opened_a));
  EXPECT_FALSE(restarted);
}

// Each step appends some bytes and polls; the lines that poll must give.
struct SplitCase {
  const char* name;
  std::vector<std::pair<std::string, std::vector<std::string>>> steps;
};

TEST_F(LogReaderTest, LinesSplitAcrossPollsComeOutWholeAndOnce) {
  // The pieces are joined before the line is judged. A CR stays in the held text until the next
  // byte shows whether it belongs to a line end. `LogTemp: ClientMove` is dropped even when whole,
  // as it lacks the rest of the marker.
  const std::vector<SplitCase> cases = {
      {"line cut in the middle",
       {{"ClientMove Time 1 part", {}}, {"ial\r\n", {"ClientMove Time 1 partial"}}}},
      {"cut right before CR LF", {{"ClientMove Time 2", {}}, {"\r\n", {"ClientMove Time 2"}}}},
      {"CR and LF in two polls", {{"ClientMove Time 3\r", {}}, {"\n", {"ClientMove Time 3"}}}},
      {"CR, then LF and the next line",
       {{"ClientMove Time 4\r", {}},
        {"\nClientMove Time 5\r\n", {"ClientMove Time 4", "ClientMove Time 5"}}}},
      {"marker itself cut", {{"Client", {}}, {"Move Time 6", {}}, {"\n", {"ClientMove Time 6"}}}},
      {"CR inside the line stays",
       {{"ClientMove Time 7\r", {}}, {"x\r\n", {"ClientMove Time 7\rx"}}}},
      {"only one CR is removed", {{"ClientMove Time 8\r\r", {}}, {"\n", {"ClientMove Time 8\r"}}}},
      {"chatter split", {{"LogTemp: Client", {}}, {"Move\r\n", {}}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    poll();  // forgets the previous case's log
    write(log, opened_a + "\r\n");
    EXPECT_THAT(poll(), ElementsAre(opened_a));
    for (const auto& [bytes, expected] : c.steps) {
      append(log, bytes);
      EXPECT_EQ(poll(), expected) << "after appending " << ::testing::PrintToString(bytes);
      EXPECT_FALSE(restarted);
    }
    EXPECT_THAT(reader.pending(), IsEmpty());
  }
}

TEST_F(LogReaderTest, ByteOrderMarkNeverReachesTheFirstLine) {
  write(log, "\xEF\xBB\xBF" + opened_a + "\r\n" + move(1) + "\r\n");
  EXPECT_THAT(poll(), ElementsAre(opened_a, move(1)));
  // The mark is stripped from the line but still counted: 3 + 34 + 71 = 108.
  EXPECT_EQ(reader.offset(), 3 + opened_a.size() + 2 + move(1).size() + 2);
  // A new log with its own mark is read the same way.
  replace(log, "\xEF\xBB\xBF" + opened_b + "\r\n");
  EXPECT_THAT(poll(), ElementsAre(opened_b));
  EXPECT_TRUE(restarted);
}

TEST_F(LogReaderTest, DeletedLogIsForgottenAndARecreatedOneReadFromTheStart) {
  write(log, opened_a + "\r\n" + move(1) + "\r\n" + "ClientMove Time unfinished");
  poll();
  std::filesystem::remove(log);
  EXPECT_THAT(poll(), IsEmpty());
  EXPECT_FALSE(reader.logExists());
  EXPECT_FALSE(restarted);
  EXPECT_EQ(reader.offset(), 0u);
  EXPECT_FALSE(reader.head_valid());
  // Held text that survived the deletion would be glued to the first line of the next log.
  EXPECT_THAT(reader.pending(), IsEmpty());

  // The same first line again: still a new log, because the old one was seen to go.
  write(log, opened_a + "\r\n" + move(2) + "\r\n");
  EXPECT_THAT(poll(), ElementsAre(opened_a, move(2)));
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(reader.logExists());
}

TEST(SplitLines, BlankAndCarriageReturnOnlyLinesAreNeverKept) {
  std::string pending;
  std::vector<std::string> lines;
  // With one CR taken off, the third line is still a lone CR; it is dropped because it has no
  // marker.
  split_lines("\n\r\n\r\r\n\n", pending, lines);
  split_lines("\r", pending, lines);
  split_lines("\n", pending, lines);
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_THAT(pending, IsEmpty());
}

TEST(SplitLines, KeepsOnlyPreSelectedLinesAndHoldsTheUnfinishedOne) {
  std::string pending;
  std::vector<std::string> lines;
  split_lines("LogTemp: chatter\r\nLog file open, 01/02/25\r\nx ClientMove Time 1\nClientMove Ti",
              pending, lines);
  EXPECT_THAT(lines, ElementsAre("Log file open, 01/02/25", "x ClientMove Time 1"));
  EXPECT_EQ(pending, "ClientMove Ti");
}

TEST(SplitLines, AnUnfinishedLineLongerThanOneMebibyteIsDropped) {
  std::string pending;
  std::vector<std::string> lines;
  const std::string exactly_limit =
      "ClientMove Time " + std::string(max_pending_line_bytes - 16, 'a');
  split_lines(exactly_limit, pending, lines);
  EXPECT_EQ(pending.size(), max_pending_line_bytes);  // not longer than the limit: kept
  split_lines("b", pending, lines);
  EXPECT_THAT(pending, IsEmpty());  // one byte more: dropped

  // The rest of the dropped line arrives as a line of its own.
  split_lines(" tail ClientMove Time 2\r\nClientMove Time 3\r\n", pending, lines);
  // The tail is kept because it carries a marker itself; the splitter does not remember that it
  // belongs to a dropped line.
  EXPECT_THAT(lines, ElementsAre(" tail ClientMove Time 2", "ClientMove Time 3"));
}

TEST(SplitLines, AWholeLongLineInOneChunkIsKept) {
  std::string pending;
  std::vector<std::string> lines;
  // The limit applies to text left unfinished at the end of a chunk. This line is over twice as
  // long, but its LF comes in the same call, so it is not dropped.
  const std::string long_line = "ClientMove Time " + std::string(2 * max_pending_line_bytes, 'a');
  split_lines(long_line + "\n", pending, lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], long_line);
}

}  // namespace
}  // namespace fernwalk
