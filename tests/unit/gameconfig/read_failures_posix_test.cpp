// Files that exist but cannot be read, even by root: a Unix-domain socket in Engine.ini's place,
// and a backup name that is a link to nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/files.h"
#include "gameconfig/backups.h"
#include "gameconfig/logging_lines.h"
#include "support/game_config_folder.h"

namespace fernwalk {
namespace {

using testing::GameConfigFolder;

class UnreadableEngineIni : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(game.ini_path.size(), sizeof address.sun_path);
    game.ini_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(is_file(game.ini_path));
  }
  void TearDown() override { ::close(socket_); }

  GameConfigFolder game;
  int socket_ = -1;
};

TEST_F(UnreadableEngineIni, EveryReaderSaysSoInItsOwnWay) {
  EngineIniFile file;
  std::string error;
  EXPECT_FALSE(read_engine_ini(game.context, file, error));
  EXPECT_EQ(error, "Engine.ini is not a regular file, so the app leaves it as it is.");
  EXPECT_EQ(file.path, game.ini_path);

  EXPECT_EQ(engine_ini_status(game.context), IniStatus::NotApplied);
  EXPECT_TRUE(lines_in_sync(game.context, wanted_entries(true, 1), IniRecord{}));
  EXPECT_EQ(keep_logs_in_file(game.context), -1);

  IniRecord record;
  EXPECT_FALSE(reconcile_lines(game.context, wanted_entries(true, 1), record, error));
  EXPECT_EQ(error, "Engine.ini is not a regular file, so the app leaves it as it is.");
  EXPECT_TRUE(record.CreatedSections.empty());

  EXPECT_FALSE(make_backup(game.context, game.ini_path, error));
  EXPECT_EQ(error, "Engine.ini could not be read for the backup.");
}

TEST(RestoreBackup, AListedNameWhoseFileIsGoneIsNotFound) {
  GameConfigFolder game;
  std::filesystem::create_directories(game.context.backup_folder);
  std::filesystem::create_symlink(game.temp / "nowhere",
                                  game.context.backup_folder + "/Engine-20240501-182203-045.ini");
  game.write_ini("current\n");
  IniRecord record;
  std::string error;
  EXPECT_FALSE(restore_backup(game.context, "Engine-20240501-182203-045.ini", record, error));
  EXPECT_EQ(error, "That backup was not found.");
  EXPECT_EQ(game.read_ini(), "current\n");
}

}  // namespace
}  // namespace fernwalk
