/*
 * Checks how Engine.ini is copied into a backup folder, how those copies are listed and pruned,
 * and how one of them is put back. The tests plant files with chosen names and contents, call
 * make_backup or restore_backup, and then read the folder and Engine.ini again. Names carry the
 * order, so planted stamps decide which copy counts as newest. The restore tests add a record of
 * the lines the program wrote, which reconcile_lines and restore_backup both update. A restore
 * rebuilds that record against Engine-original.ini, so a test that depends on it has to let the
 * original be saved first.
 */
#include "gameconfig/backups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "foundation/files.h"
#include "gameconfig/logging_lines.h"
#include "support/game_config_folder.h"
#include "support/ini_edit_property.h"

namespace fernwalk {
namespace {

using testing::escaped;
using testing::GameConfigFolder;

// Keeps the order of the entries, so comparing the result with a list also checks the sorting.
std::vector<std::string> names_of(const std::vector<BackupEntry>& entries) {
  std::vector<std::string> names;
  for (const BackupEntry& entry : entries) names.push_back(entry.name);
  return names;
}

class Backups : public ::testing::Test {
 protected:
  // The tests plant backups before make_backup has run, so the folder has to exist already.
  void SetUp() override { std::filesystem::create_directories(game.context.backup_folder); }
  // Writes straight to the folder, past make_backup, so a test picks the stamp itself and no
  // pruning or duplicate check takes place.
  void put_backup(const std::string& name, std::string_view bytes) const {
    GameConfigFolder::write(join_path(game.context.backup_folder, name), bytes);
  }
  // Passing false leaves Engine-original.ini out; the names come newest first.
  std::vector<std::string> timestamped() const {
    return names_of(list_backups(game.context, false));
  }

  GameConfigFolder game;
  std::string error;
};

TEST_F(Backups, FirstBackupWritesTheOriginalAndOneStampedCopy) {
  // This remove works only on an empty folder, so it has to come before anything is planted.
  std::filesystem::remove(game.context.backup_folder);  // created on demand
  game.write_ini("a=1\r\n");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;
  EXPECT_EQ(error, "");
  const std::vector<std::string> names = game.backup_names();
  ASSERT_EQ(names.size(), 2u);
  // The pattern has no room for a counter such as -01: in an empty folder the plain stamp is free.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(Engine-\d{8}-\d{6}-\d{3}\.ini)")));
  EXPECT_EQ(names[1], "Engine-original.ini");
  EXPECT_EQ(game.backup(names[0]), "a=1\r\n");
  EXPECT_EQ(game.backup(names[1]), "a=1\r\n");

  // Later backups never touch the original.
  game.write_ini("b=2\r\n");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;
  EXPECT_EQ(game.backup("Engine-original.ini"), "a=1\r\n");
  // The bytes b=2 match no stamped copy, so a second one is added, even if both calls fall on the
  // same stamp.
  EXPECT_EQ(timestamped().size(), 2u);
}

// The copy ending in 000 holds the same bytes as Engine.ini. Afterwards there are still two
// stamped entries: the content "same" now has a new name at the front, the 000 name is gone from
// there, and the 001 copy keeps its name.
TEST_F(Backups, AnIdenticalCopyMovesToTheFrontInsteadOfBeingWrittenAgain) {
  put_backup("Engine-20200101-000000-000.ini", "same");
  put_backup("Engine-20200101-000000-001.ini", "different");
  put_backup("Engine-original.ini", "original");
  game.write_ini("same");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;
  const std::vector<BackupEntry> entries = list_backups(game.context, false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].name, "Engine-20200101-000000-000.ini");
  EXPECT_EQ(GameConfigFolder::read(entries[0].path), "same");
  EXPECT_EQ(entries[1].name, "Engine-20200101-000000-001.ini");
}

// The counter starts at 01 and has at least two digits. With the plain stamp and 01 taken the
// answer is 02; once 02 to 99 are taken as well it grows to three digits, 100.
TEST_F(Backups, NewNamesCountUpWhenTheStampIsTaken) {
  const std::string stamp = "20240501-182203-045";
  EXPECT_EQ(new_backup_path(game.context, stamp),
            join_path(game.context.backup_folder, "Engine-20240501-182203-045.ini"));
  put_backup("Engine-20240501-182203-045.ini", "x");
  put_backup("Engine-20240501-182203-045-01.ini", "x");
  EXPECT_EQ(new_backup_path(game.context, stamp),
            join_path(game.context.backup_folder, "Engine-20240501-182203-045-02.ini"));
  for (int i = 2; i < 100; ++i) {
    put_backup("Engine-" + stamp + "-" + (i < 10 ? "0" : "") + std::to_string(i) + ".ini", "x");
  }
  EXPECT_EQ(new_backup_path(game.context, stamp),
            join_path(game.context.backup_folder, "Engine-20240501-182203-045-100.ini"));
}

// The order is that of the name's bytes, descending: n is above 2, and the dot (0x2E) is above the
// hyphen (0x2D), so -045.ini comes before -045-01.ini. Prefix and extension must match in case.
// Engine-ORIGINAL.ini has both right and is still left out, so it can't pass for an ordinary
// backup.
TEST_F(Backups, ListsOnlyBackupNamesNewestFirstAndTheOriginalLast) {
  for (const char* name :
       {"Engine-20240501-182203-045.ini", "Engine-20240501-182203-045-01.ini",
        "Engine-20240502-000000-000.ini", "Engine-notes.ini", "Engine-.ini", "engine-x.ini",
        "Engine-x.INI", "engine-original.ini", "Engine-ORIGINAL.ini", "Engine.ini", "notes.txt",
        "Engine-1.ini.fernwalk.tmp"}) {
    put_backup(name, "12345");
  }
  // A folder whose name fits the pattern is not a backup; only files are listed.
  std::filesystem::create_directory(join_path(game.context.backup_folder, "Engine-folder.ini"));
  put_backup("Engine-original.ini", "original!");
  const std::vector<BackupEntry> entries = list_backups(game.context, true);
  EXPECT_EQ(
      names_of(entries),
      (std::vector<std::string>{
          "Engine-notes.ini", "Engine-20240502-000000-000.ini", "Engine-20240501-182203-045.ini",
          "Engine-20240501-182203-045-01.ini", "Engine-.ini", "Engine-original.ini"}));
  // The size is in bytes: 5 for "12345", and 9 for "original!" below.
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_FALSE(entries[0].original);
  EXPECT_EQ(entries[0].path, join_path(game.context.backup_folder, "Engine-notes.ini"));
  EXPECT_TRUE(entries.back().original);
  EXPECT_EQ(entries.back().size, 9u);
  EXPECT_EQ(list_backups(game.context, false).size(), 5u);
}

// The planted names run from 000 to 023 and each has its own content, so no duplicate is found.
// The new copy plus nineteen old ones, 023 down to 005, make twenty; 000 to 004 are deleted. The
// original is not counted in the twenty and is never one of those removed here.
TEST_F(Backups, KeepsTheNewestTwentyAndDeletesReadOnlyOldOnesToo) {
  put_backup("Engine-original.ini", "original");
  std::vector<std::string> old;
  for (int i = 0; i < 24; ++i) {
    const std::string name =
        "Engine-20200101-000000-0" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ini";
    put_backup(name, "content " + std::to_string(i));
    old.push_back(name);
  }
  // The oldest copy is the one made read-only, because it is certain to be among the five that
  // have to go.
  GameConfigFolder::set_read_only(join_path(game.context.backup_folder, old[0]), true);
  game.write_ini("current");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;

  const std::vector<std::string> kept = timestamped();
  ASSERT_EQ(kept.size(), 20u);
  // The new one (the newest by name) and the nineteen newest old ones.
  EXPECT_EQ(GameConfigFolder::read(join_path(game.context.backup_folder, kept[0])), "current");
  // The reverse iterators walk from 023 down to 005, the same newest-first order as the listing.
  EXPECT_EQ(std::vector<std::string>(kept.begin() + 1, kept.end()),
            std::vector<std::string>(old.rbegin(), old.rbegin() + 19));
  EXPECT_TRUE(is_file(original_backup_path(game.context)));
}

// Letters sort above digits, so the new stamped copy comes 21st in the listing, just past the
// limit of twenty. It must stay all the same, or a backup would report success and leave nothing
// behind; the folder therefore holds 21 for now.
TEST_F(Backups, NeverPrunesTheCopyJustWritten) {
  // Twenty other files that sort above any stamp.
  for (char c = 'a'; c < 'a' + 20; ++c) put_backup(std::string("Engine-") + c + ".ini", "x");
  put_backup("Engine-original.ini", "original");
  game.write_ini("current");
  ASSERT_TRUE(make_backup(game.context, game.ini_path, error)) << error;
  const std::vector<BackupEntry> entries = list_backups(game.context, false);
  ASSERT_EQ(entries.size(), 21u);
  EXPECT_EQ(GameConfigFolder::read(entries.back().path), "current");
}

TEST_F(Backups, FailuresSayWhy) {
  game.write_ini("a=1");
  // make_backup takes the folder from the context and the source as a separate path. Using the
  // readable Engine.ini of one folder with the blocked context of another makes the destination
  // the only thing that can fail.
  GameConfigFolder blocked;
  std::filesystem::create_directories(parent_folder(blocked.context.backup_folder));
  GameConfigFolder::write(blocked.context.backup_folder, "a file, not a folder");
  EXPECT_FALSE(make_backup(blocked.context, game.ini_path, error));
  EXPECT_EQ(error, "The backup folder could not be written.");

  // Here the folder is fine and the source is missing. The message replaces the one left in error
  // by the call before.
  EXPECT_FALSE(make_backup(game.context, game.ini_path + ".missing", error));
  EXPECT_EQ(error, "Engine.ini could not be read for the backup.");
}

// ---- Restore ---------------------------------------------------------------------------------

class Restore : public Backups {
 protected:
  // Passed to reconcile_lines and restore_backup in turn, so it carries what one call learned into
  // the next.
  IniRecord record;
};

// A name has to match a listed one exactly, so another case, a path ending in a listed name and an
// empty name are refused. Engine-original.ini is well formed but was not planted here, and gets
// the same message.
TEST_F(Restore, AcceptsOnlyNamesTheListingGives) {
  put_backup("Engine-20240501-182203-045.ini", "a=1\n");
  put_backup("notes.txt", "x");
  for (const char* name :
       {"engine-20240501-182203-045.ini", "Engine-20240501-182203-045.INI", "notes.txt",
        "../data/backups/Engine-20240501-182203-045.ini", "", "Engine-original.ini"}) {
    EXPECT_FALSE(restore_backup(game.context, name, record, error)) << name;
    EXPECT_EQ(error, "Not a backup name.") << name;
  }
  EXPECT_FALSE(game.ini_exists());
  ASSERT_TRUE(restore_backup(game.context, "Engine-20240501-182203-045.ini", record, error));
  EXPECT_EQ(game.read_ini(), "a=1\n");
}

// Nothing plants Engine-original.ini in this folder either, so the expected message also shows
// that the config folder is checked before the name.
TEST_F(Restore, NeedsTheConfigFolder) {
  GameConfigFolder none(nullptr);
  EXPECT_FALSE(restore_backup(none.context, "Engine-original.ini", record, error));
  EXPECT_EQ(error, "The game's config folder was not found.");
}

TEST_F(Restore, RefusesAReadOnlyEngineIni) {
  put_backup("Engine-original.ini", "original\n");
  game.write_ini("current\n");
  game.set_read_only(true);
  // A marker entry: if the record were rebuilt before the write is known to succeed, it would be
  // lost. The failing write test below uses it in the same way.
  record.Added = {{"Core.Log", "LogPlayerController", "Verbose"}};
  EXPECT_FALSE(restore_backup(game.context, "Engine-original.ini", record, error));
  EXPECT_EQ(error, "Engine.ini is read-only.");
  EXPECT_EQ(game.read_ini(), "current\n");
  EXPECT_EQ(record.Added.size(), 1u);
}

// The planted backup is UTF-16 with a byte order mark and no final line break. Decoding and
// encoding it again, or tidying its line ends, could change bytes, so the copy has to be a plain
// one.
TEST_F(Restore, BacksUpTheCurrentFileFirstAndWritesTheBytesUnchanged) {
  const std::string utf16 = encode_ini_text("[S]\r\nk=v", IniEncoding::Utf16LeBom);
  put_backup("Engine-original.ini", utf16);
  game.write_ini("current\n");
  ASSERT_TRUE(restore_backup(game.context, "Engine-original.ini", record, error)) << error;
  EXPECT_EQ(escaped(game.read_ini()), escaped(utf16));
  const std::vector<BackupEntry> entries = list_backups(game.context, false);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(GameConfigFolder::read(entries[0].path), "current\n");
}

// With no current file there is nothing to save: the one stamped entry is the planted one, and no
// original is made from the restored content.
TEST_F(Restore, AMissingEngineIniIsCreatedWithoutABackup) {
  put_backup("Engine-20240501-182203-045.ini", "restored\n");
  ASSERT_TRUE(restore_backup(game.context, "Engine-20240501-182203-045.ini", record, error));
  EXPECT_EQ(game.read_ini(), "restored\n");
  EXPECT_EQ(timestamped().size(), 1u);
  EXPECT_FALSE(is_file(original_backup_path(game.context)));
  EXPECT_TRUE(record.Added.empty());  // no original to compare with
}

TEST_F(Restore, AFailingWriteLeavesEngineIniAndTheRecord) {
  put_backup("Engine-20240501-182203-045.ini", "restored\n");
  game.write_ini("current\n");
  // The new content goes to this temporary name first. A folder in its place makes that step fail
  // before Engine.ini is touched.
  std::filesystem::create_directory(game.ini_path + ".fernwalk.tmp");
  record.Added = {{"Core.Log", "LogPlayerController", "Verbose"}};
  EXPECT_FALSE(restore_backup(game.context, "Engine-20240501-182203-045.ini", record, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(game.read_ini(), "current\n");
  EXPECT_EQ(record.Added.size(), 1u);
}

// Logging on adds LogNetPlayerMovement to the user's section and creates LogFiles. The first
// reconcile also saves the user's file as the original, which the restore later compares with to
// tell the program's lines from the user's own.
TEST_F(Restore, RebuildsTheRecordSoLoggingOffRemovesTheProgramsLines) {
  // The user's file before the program ever touched it, then with logging on.
  const std::string original = "[Core.Log]\r\nLogPlayerController=Verbose\r\n";
  game.write_ini(original);
  ASSERT_TRUE(reconcile_lines(game.context, wanted_entries(true, 3), record, error)) << error;
  const std::string with_lines = game.read_ini();
  // Turning logging off backs up the file as it was with the lines in it; that copy is the one
  // restored below.
  ASSERT_TRUE(reconcile_lines(game.context, {}, record, error)) << error;
  EXPECT_EQ(game.read_ini(), original);
  // The backup taken while logging was on.
  const std::vector<BackupEntry> entries = list_backups(game.context, false);
  // The stamp isn't known in advance, so the copy is found by its content.
  const auto on = std::find_if(entries.begin(), entries.end(), [&](const BackupEntry& e) {
    return GameConfigFolder::read(e.path) == with_lines;
  });
  ASSERT_NE(on, entries.end());

  // A restore is not an applied setting, so the old time has to be cleared.
  record.AppliedAtLocal = "stale";
  ASSERT_TRUE(restore_backup(game.context, on->name, record, error)) << error;
  EXPECT_EQ(game.read_ini(), with_lines);
  // LogPlayerController was the user's own (the original has it), so it is not taken.
  ASSERT_EQ(record.Added.size(), 2u);
  EXPECT_EQ(record.Added[0].key, "LogNetPlayerMovement");
  EXPECT_EQ(record.Added[0].value, "VeryVerbose");
  EXPECT_EQ(record.Added[1].section, "LogFiles");
  EXPECT_EQ(record.Added[1].value, "3");
  EXPECT_EQ(record.CreatedSections, std::vector<std::string>{"LogFiles"});
  EXPECT_EQ(record.IniPath, game.ini_path);
  EXPECT_EQ(record.AppliedAtLocal, "");
  EXPECT_FALSE(record.CreatedFile);

  // This is the proof that the rebuilt record is right: an entry too few would leave a program
  // line behind, and one too many would remove the user's LogPlayerController.
  ASSERT_TRUE(reconcile_lines(game.context, {}, record, error)) << error;
  EXPECT_EQ(game.read_ini(), original);
}

}  // namespace
}  // namespace fernwalk
