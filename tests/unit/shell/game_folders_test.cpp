// Finding the game's AppData/Local inside a Proton prefix, on fake home folders laid out the
// way Steam lays them out.
#include "shell/game_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fernwalk {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::string prefix_tail = "/pfx/drive_c/users/steamuser/AppData/Local";

// The same path, whichever separators it was joined with (Windows joins with "\\").
bool same_path(const std::string& a, const std::string& b) { return fs::path(a) == fs::path(b); }

class GameFolders : public ::testing::Test {
 protected:
  GameFolders() { environment.home = home(); }

  std::string home() const { return temp / "home"; }

  // A Proton prefix of app `id` in the Steam library `library`; with the game's folder in it
  // when `with_game`. Returns the prefix's AppData/Local.
  static std::string make_prefix(const std::string& library, const std::string& id,
                                 bool with_game = true) {
    const std::string local = library + "/steamapps/compatdata/" + id + prefix_tail;
    fs::create_directories(with_game ? local + "/TheIsle/Saved/Logs" : local);
    return local;
  }

  static void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  static bool same_folder(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
  }

  // A string in a libraryfolders.vdf: backslashes (Windows paths) and quotes escaped.
  static std::string vdf_quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  TempFolder temp;
  GameFolderEnvironment environment;
};

TEST_F(GameFolders, FindsTheNativeSteamInstall) {
  const std::string local = make_prefix(home() + "/.local/share/Steam", "376210");
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), local);
}

TEST_F(GameFolders, FollowsTheDotSteamLink) {
  // ~/.steam/steam usually points at the real install; it is searched first.
  const std::string real = temp / "elsewhere/Steam";
  const std::string local = make_prefix(real, "376210");
  fs::create_directories(home() + "/.steam");
  std::error_code error;
  fs::create_directory_symlink(real, home() + "/.steam/steam", error);
  if (error) GTEST_SKIP() << "no folder links here: " << error.message();

  const std::string found = find_game_app_data_folder(environment);
  EXPECT_PRED2(same_path, found,
               home() + "/.steam/steam/steamapps/compatdata/376210" + prefix_tail);
  EXPECT_TRUE(same_folder(found, local));
}

TEST_F(GameFolders, FindsFlatpakSteam) {
  const std::string local =
      make_prefix(home() + "/.var/app/com.valvesoftware.Steam/.local/share/Steam", "376210");
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), local);
}

TEST_F(GameFolders, FindsSteamUnderXdgDataHome) {
  environment.xdg_data_home = temp / "data";
  const std::string local = make_prefix(temp / "data/Steam", "376210");
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), local);
}

TEST_F(GameFolders, FindsTheGameInALibraryListedBySteam) {
  const std::string root = home() + "/.local/share/Steam";
  make_prefix(root, "228980", false);  // a Proton prefix of another game, no TheIsle folder
  const std::string library = temp / "games disk/SteamLibrary";
  const std::string local = make_prefix(library, "376210");
  write(root + "/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"\n{\n"
        "\t\"0\"\n\t{\n\t\t\"path\"\t\t" +
            vdf_quoted(root) +
            "\n\t}\n"
            "\t\"1\"\n\t{\n\t\t\"path\"\t\t" +
            vdf_quoted(library) +
            "\n"
            "\t\t\"apps\"\n\t\t{\n\t\t\t\"376210\"\t\t\"123\"\n\t\t}\n\t}\n}\n");
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), local);
}

TEST_F(GameFolders, SteamCompatDataPathComesFirst) {
  make_prefix(home() + "/.local/share/Steam", "376210");
  const std::string compat = temp / "compat/376210";
  fs::create_directories(compat + prefix_tail + "/TheIsle");
  environment.steam_compat_data_path = compat;
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), compat + prefix_tail);

  // A prefix without the game's folder is passed over.
  fs::remove_all(compat + prefix_tail + "/TheIsle");
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment),
               home() + "/.local/share/Steam/steamapps/compatdata/376210" + prefix_tail);
}

TEST_F(GameFolders, PrefersTheGamesOwnPrefixThenTheLowestId) {
  const std::string root = home() + "/.local/share/Steam";
  make_prefix(root, "1000");
  const std::string lowest = make_prefix(root, "99");
  make_prefix(root, "5", false);
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), lowest);

  // The Isle's own id wins even from a library searched later.
  const std::string flatpak = home() + "/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  const std::string own = make_prefix(flatpak, "376210");
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), own);
}

TEST_F(GameFolders, FallsBackToTheUsersDataFolder) {
  make_prefix(home() + "/.local/share/Steam", "376210", false);
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), home() + "/.local/share");

  environment.xdg_data_home = temp / "data";
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), temp / "data");

  // Relative values are not valid locations and count as unset.
  environment.xdg_data_home = "data";
  environment.steam_compat_data_path = "compat";
  EXPECT_PRED2(same_path, find_game_app_data_folder(environment), home() + "/.local/share");
  environment.home = "";
  EXPECT_EQ(find_game_app_data_folder(environment), "");
}

TEST(SteamLibraryPaths, ReadsBothFormsOfTheFile) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"today's form, with escapes and unrelated values",
       R"("libraryfolders" { "0" { "path" "/home/p/.local/share/Steam" "label" "" )"
       R"("apps" { "376210" "1" } } "1" { "PATH" "D:\\Games\\Steam" "contentid" "7" } })",
       {"/home/p/.local/share/Steam", "D:\\Games\\Steam"}},
      {"the older numbered form",
       "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1\"\n\t\"1\"\t\"/mnt/a\"\n"
       "\t\"2\"\t\"/mnt/b\"\n}\n",
       {"/mnt/a", "/mnt/b"}},
      {"comments, bare words and platform conditions",
       "// written by Steam\nlibraryfolders { 0 { path /mnt/c [$LINUX] label x } }",
       {"/mnt/c"}},
      {"a key without a value before a closing brace",
       R"("libraryfolders" { "0" { "path" } "1" { "path" "/mnt/d" } })",
       {"/mnt/d"}},
      {"an unterminated string keeps what came before",
       R"("libraryfolders" { "0" { "path" "/mnt/e" } "1" { "path" "/mnt/f)",
       {"/mnt/e"}},
      {"stray closing braces", R"(} } "libraryfolders" { "0" { "path" "/mnt/g" } })", {"/mnt/g"}},
      {"nothing", "", {}},
      {"a path at the top level is not a library", R"("path" "/etc")", {}},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(steam_library_paths(row.text), row.paths) << row.name;
  }
}

// The game's folder may appear after Fernwalk started: the game's first run makes it in a prefix
// that exists already. Looking again finds it without scanning the Steam libraries again, which
// only happens when one of them changed.
TEST_F(GameFolders, LooksAgainWithoutAScanUntilTheGameFolderAppears) {
  const std::string root = home() + "/.local/share/Steam";
  const std::string local = make_prefix(root, "376210", false);
  GameFolderSearch search(environment);
  EXPECT_PRED2(same_path, search.find(), home() + "/.local/share");
  const int scans = search.scans();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(search.find_again(), "");
  EXPECT_EQ(search.scans(), scans);

  fs::create_directories(local + "/TheIsle/Saved/Logs");
  EXPECT_PRED2(same_path, search.find_again(), local);
  EXPECT_EQ(search.scans(), scans);
}

// A library Steam lists later, with a prefix of the game's own in it: one new scan finds it.
TEST_F(GameFolders, LooksAgainInALibraryListedLater) {
  const std::string root = home() + "/.local/share/Steam";
  make_prefix(root, "228980", false);
  GameFolderSearch search(environment);
  search.find();
  EXPECT_EQ(search.find_again(), "");
  const int scans = search.scans();

  const std::string library = temp / "games disk/SteamLibrary";
  const std::string local = make_prefix(library, "376210");
  write(root + "/steamapps/libraryfolders.vdf",
        "\"libraryfolders\" { \"1\" { \"path\" " + vdf_quoted(library) + " } }");
  EXPECT_PRED2(same_path, search.find_again(), local);
  EXPECT_EQ(search.scans(), scans + 1);
  EXPECT_PRED2(same_path, search.find_again(), local);
  EXPECT_EQ(search.scans(), scans + 1);
}

}  // namespace
}  // namespace fernwalk
