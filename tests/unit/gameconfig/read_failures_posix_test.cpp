// Files in Engine.ini's place that no reader may wait on or take for a config: a Unix-domain
// socket, a FIFO, a link to a device; a backup name that is a link to nothing; and an Engine.ini
// that is a link to the player's own copy elsewhere.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/files.h"
#include "gameconfig/backups.h"
#include "gameconfig/logging_lines.h"
#include "support/game_config_folder.h"

namespace fernwalk {
namespace {

using testing::GameConfigFolder;

// Binding the socket creates its node on disk at the ini path, and opening such a node as a file
// fails whatever the permissions, so the readers meet a file that exists but gives no text.
class UnreadableEngineIni : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the closing zero, which the zeroed address supplies. A path
    // that is too long stops the test here, as a shortened one would bind somewhere else.
    ASSERT_LT(game.ini_path.size(), sizeof address.sun_path);
    game.ini_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Checks the premise: is_file accepts the socket, so the readers below do not take the path
    // for a missing file.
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

// An Engine.ini that is a FIFO or links to a device is no config file: every reader refuses it
// at once, without waiting on it or reading without end, and says so.
TEST(NotRegularEngineIni, IsRefusedWithoutWaiting) {
  for (const bool fifo : {true, false}) {
    GameConfigFolder game;
    if (fifo) {
      ASSERT_EQ(::mkfifo(game.ini_path.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", game.ini_path);
    }
    IniRecord record;
    std::string error;
    EXPECT_FALSE(reconcile_lines(game.context, wanted_entries(true, 1), record, error));
    EXPECT_EQ(error, "Engine.ini is not a regular file, so the app leaves it as it is.");
    EXPECT_EQ(engine_ini_status(game.context), IniStatus::NotApplied);
    EXPECT_EQ(keep_logs_in_file(game.context), -1);
    EXPECT_FALSE(make_backup(game.context, game.ini_path, error));
    EXPECT_TRUE(game.backup_names().empty());
  }
}

// Engine.ini kept in a folder of the player's own and linked from the game's: Fernwalk edits
// the file the link names, and the link goes on naming it.
TEST(LinkedEngineIni, IsEditedWhereTheLinkPoints) {
  GameConfigFolder game;
  const std::string real = game.temp / "dotfiles-Engine.ini";
  const std::string players = "[Core.Log]\nLogOnline=Verbose\n";
  GameConfigFolder::write(real, players);
  std::filesystem::create_symlink(real, game.ini_path);
  IniRecord record;
  std::string error;
  ASSERT_TRUE(reconcile_lines(game.context, wanted_entries(true, -1), record, error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(game.ini_path));
  EXPECT_EQ(GameConfigFolder::read(real),
            "[Core.Log]\nLogOnline=Verbose\nLogNetPlayerMovement=VeryVerbose\n"
            "LogPlayerController=Verbose\n");
  EXPECT_EQ(game.backup("Engine-original.ini"), players);
  ASSERT_TRUE(reconcile_lines(game.context, {}, record, error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(game.ini_path));
  EXPECT_EQ(GameConfigFolder::read(real), players);
}

TEST(RestoreBackup, AListedNameWhoseFileIsGoneIsNotFound) {
  GameConfigFolder game;
  std::filesystem::create_directories(game.context.backup_folder);
  // The target is not created, so the name is in the folder while following it finds no file.
  std::filesystem::create_symlink(game.temp / "nowhere",
                                  game.context.backup_folder + "/Engine-20240501-182203-045.ini");
  game.write_ini("current\n");
  IniRecord record;
  std::string error;
  EXPECT_FALSE(restore_backup(game.context, "Engine-20240501-182203-045.ini", record, error));
  EXPECT_EQ(error, "That backup was not found.");
  // The refusal has to come before the current file is touched.
  EXPECT_EQ(game.read_ini(), "current\n");
}

}  // namespace
}  // namespace fernwalk
