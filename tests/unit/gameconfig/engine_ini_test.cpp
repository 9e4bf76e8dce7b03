/*
 * Checks how the path of Engine.ini is chosen and how the file is read into a path, a text, an
 * encoding and an exists flag. Both steps start from a context that holds the config root. The
 * path depends on which platform folder exists under that root; with none there is no path, and
 * reading fails with a message instead.
 */
#include "gameconfig/engine_ini.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/files.h"
#include "support/game_config_folder.h"

namespace fernwalk {
namespace {

using testing::GameConfigFolder;

TEST(EngineIniPath, PrefersWindowsClientThenWindows) {
  GameConfigFolder both("Windows");
  const std::string windows_client = join_path(both.config_root, "WindowsClient");
  std::filesystem::create_directories(windows_client);
  // Only the folder was created, so the choice rests on the folder and not on an Engine.ini inside
  // it.
  EXPECT_EQ(engine_ini_path(both.context), join_path(windows_client, "Engine.ini"));

  GameConfigFolder windows_only("Windows");
  EXPECT_EQ(engine_ini_path(windows_only.context), windows_only.ini_path);
  EXPECT_EQ(windows_only.context.config_root, windows_only.config_root);
}

TEST(EngineIniPath, NoConfigFolderMeansNoPathAndAReadFailure) {
  GameConfigFolder none(nullptr);
  // A file where a folder should be does not count either.
  GameConfigFolder::write(join_path(none.config_root, "WindowsClient"), "not a folder");
  EXPECT_EQ(engine_ini_path(none.context), "");
  EngineIniFile file;
  std::string error;
  EXPECT_FALSE(read_engine_ini(none.context, file, error));
  EXPECT_EQ(error, "The game's config folder was not found. Start the game once first.");
  EXPECT_EQ(file.path, "");

  // An unknown application-data folder never turns into a path relative to the working folder.
  const EngineIniContext unknown = make_engine_ini_context("", "backups");
  EXPECT_EQ(unknown.config_root, "");
  EXPECT_EQ(engine_ini_path(unknown), "");
}

// A missing file is a success with exists false, which callers must tell apart from a missing
// config folder.
TEST(EngineIniRead, AMissingFileIsKnownAndEmpty) {
  GameConfigFolder game;
  EngineIniFile file;
  // The stale text shows that the read clears what an earlier use left in the same object.
  file.text = "stale";
  std::string error;
  EXPECT_TRUE(read_engine_ini(game.context, file, error));
  EXPECT_EQ(file.path, game.ini_path);
  EXPECT_FALSE(file.exists);
  EXPECT_EQ(file.text, "");
  EXPECT_EQ(file.encoding, IniEncoding::Plain);
  EXPECT_EQ(error, "");
}

TEST(EngineIniRead, DecodesTheFile) {
  GameConfigFolder game;
  // The explicit length is needed because of the zero bytes: two for the mark and two for each of
  // three characters make 8.
  game.write_ini(std::string("\xFF\xFE[\0S\0]\0", 8));
  EngineIniFile file;
  std::string error;
  ASSERT_TRUE(read_engine_ini(game.context, file, error));
  EXPECT_TRUE(file.exists);
  EXPECT_EQ(file.text, "[S]");
  EXPECT_EQ(file.encoding, IniEncoding::Utf16LeBom);
}

}  // namespace
}  // namespace fernwalk
