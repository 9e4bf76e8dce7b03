// The watch on the game's log, on the real file system. A wait that should end on a write is
// given ten seconds, so a slow machine cannot fail it; a wait that should not is short.
#include "tracking/log_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/files.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

constexpr std::uint32_t long_wait_ms = 10000;
constexpr std::uint32_t short_wait_ms = 30;

TEST(LogWatch, AWriteToTheLogEndsTheWaitAndOtherFilesDoNot) {
  testing::TempFolder folder;
  const std::string log = folder / "TheIsle.log";
  ASSERT_TRUE(append_file(log, "Log file open\r\n"));
  const std::unique_ptr<LogWatch> watch = watch_log(log);
  EXPECT_FALSE(watch->wait(short_wait_ms));  // starts watching; nothing written since

  ASSERT_TRUE(append_file(folder / "TheIsle-backup-2025.log", "older\r\n"));
  EXPECT_FALSE(watch->wait(short_wait_ms));

  ASSERT_TRUE(append_file(log, "ClientMove Time 1.0\r\n"));
  EXPECT_TRUE(watch->wait(long_wait_ms));
  EXPECT_FALSE(watch->wait(short_wait_ms));  // that write was told once

  // A new log of the same name, as the game starts one, counts as well.
  ASSERT_TRUE(append_file(folder / "TheIsle.log.new", "Log file open\r\n"));
  std::filesystem::rename(folder / "TheIsle.log.new", log);
  EXPECT_TRUE(watch->wait(long_wait_ms));
}

TEST(LogWatch, AFolderThatAppearsOrIsReplacedIsWatchedOnceItIsThere) {
  testing::TempFolder folder;
  const std::string logs = folder / "Logs";
  const std::string log = logs + "/TheIsle.log";
  const std::unique_ptr<LogWatch> watch = watch_log(log);
  EXPECT_FALSE(watch->wait(short_wait_ms));  // no folder: a plain pause

  ASSERT_TRUE(ensure_directory(logs));
  EXPECT_FALSE(watch->wait(short_wait_ms));  // watching from now on
  ASSERT_TRUE(append_file(log, "Log file open\r\n"));
  EXPECT_TRUE(watch->wait(long_wait_ms));

  std::filesystem::remove_all(logs);
  EXPECT_TRUE(watch->wait(long_wait_ms));  // the folder went: the tracker should look
  ASSERT_TRUE(ensure_directory(logs));
  EXPECT_FALSE(watch->wait(short_wait_ms));
  ASSERT_TRUE(append_file(log, "Log file open\r\n"));
  EXPECT_TRUE(watch->wait(long_wait_ms));
}

}  // namespace
}  // namespace fernwalk
