/*
 * Checks how the program's lines get into Engine.ini and out again, through reconcile_lines and
 * the functions that report the file's state. A typical test writes a file, runs a pass with a
 * list of wanted entries and compares the file's text, the record, the error and the backups. The
 * record carries state between passes: a pass notes what it added, and a later pass with other
 * entries takes out what is noted and no longer wanted. Passes in one test therefore share a
 * record and depend on their order. Tests of a failing pass expect the file and the record to stay
 * as they were.
 */
#include "gameconfig/logging_lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <regex>
#include <utility>

#include "foundation/files.h"
#include "gameconfig/backups.h"
#include "support/game_config_folder.h"
#include "support/ini_edit_property.h"

namespace fernwalk {
namespace {

using testing::escaped;
using testing::GameConfigFolder;

// Expected when at least one line has to be added, whatever else the pass would do.
constexpr const char* read_only_add =
    "Engine.ini is read-only. The app leaves it as it is; clear the read-only attribute to let "
    "the app add its lines.";
// Expected when a pass has lines to take out and none to add.
constexpr const char* read_only_remove =
    "Engine.ini is read-only, so the app's lines cannot be changed. Clear the read-only "
    "attribute, or edit the lines yourself.";

const IniEntry movement{"Core.Log", "LogNetPlayerMovement", "VeryVerbose"};
const IniEntry controller{"Core.Log", "LogPlayerController", "Verbose"};
// The count is text because entries are compared as text, both with the file and with the record.
IniEntry keep(const char* count) { return {"LogFiles", "MaxLogFilesOnDisk", count}; }

// Entries as one text, so that a mismatch shows what differs.
std::string text_of(const std::vector<IniEntry>& entries) {
  std::string text;
  for (const IniEntry& e : entries) text += "[" + e.section + "]" + e.key + "=" + e.value + ";";
  return text;
}

// Compares field by field, so that a failure names the field that differs.
void expect_same_record(const IniRecord& a, const IniRecord& b) {
  EXPECT_EQ(text_of(a.Added), text_of(b.Added));
  EXPECT_EQ(a.CreatedSections, b.CreatedSections);
  EXPECT_EQ(a.CreatedFile, b.CreatedFile);
  EXPECT_EQ(a.IniPath, b.IniPath);
  EXPECT_EQ(a.AppliedAtLocal, b.AppliedAtLocal);
}

// A default-constructed record is what a pass leaves when none of the program's lines remain.
void expect_empty_record(const IniRecord& record) { expect_same_record(record, IniRecord{}); }

// With logging off the count plays no part, even a valid 5. With logging on, -1 leaves the count's
// line out, while 0 is a count like any other and gets its line.
TEST(WantedEntries, FollowTheLoggingSettings) {
  EXPECT_TRUE(wanted_entries(false, 5).empty());
  EXPECT_EQ(text_of(wanted_entries(true, -1)), text_of({movement, controller}));
  EXPECT_EQ(text_of(wanted_entries(true, 0)), text_of({movement, controller, keep("0")}));
  Settings settings;
  // LoggingEnabled is not set here, so this also relies on logging being on by default.
  settings.KeepLogFiles = 100;
  EXPECT_EQ(text_of(wanted_entries(settings)), text_of({movement, controller, keep("100")}));
}

TEST(IniStatusName, NamesEveryValue) {
  EXPECT_STREQ(ini_status_name(IniStatus::NoConfigFolder), "NoConfigFolder");
  EXPECT_STREQ(ini_status_name(IniStatus::NotApplied), "NotApplied");
  EXPECT_STREQ(ini_status_name(IniStatus::Applied), "Applied");
  EXPECT_STREQ(ini_status_name(IniStatus::Conflict), "Conflict");
  // 7 is no enumerator; such a value gets the name NotApplied instead of a null or empty one.
  EXPECT_STREQ(ini_status_name(static_cast<IniStatus>(7)), "NotApplied");
  // Pins the number too, so a new enumerator placed before Conflict makes this fail.
  EXPECT_EQ(static_cast<int>(IniStatus::Conflict), 3);
}

TEST(EngineIniStatus, ReadsTheLastCoreLogSection) {
  struct Case {
    const char* file;  // nullptr: no Engine.ini
    IniStatus status;
  };
  // One of the two keys missing gives NotApplied; both present with a different value gives
  // Conflict. Case and the spaces around keys and values do not count, but "; note" after a value
  // belongs to the value and so conflicts. A later empty [Core.Log] hides the full one before it,
  // and +Key lines do not count as the key.
  const Case cases[] = {
      {nullptr, IniStatus::NotApplied},
      {"", IniStatus::NotApplied},
      {"[Core.Log]\nLogNetPlayerMovement=VeryVerbose\n", IniStatus::NotApplied},
      {"[core.log]\nLogNetPlayerMovement=VeryVerbose\nlogplayercontroller = verbose \n",
       IniStatus::Applied},
      {"[Core.Log]\nLogNetPlayerMovement=VeryVerbose\nLogPlayerController=Log\n",
       IniStatus::Conflict},
      {"[Core.Log]\nLogNetPlayerMovement=VeryVerbose ; note\nLogPlayerController=Verbose\n",
       IniStatus::Conflict},
      {"[Core.Log]\nLogNetPlayerMovement=VeryVerbose\nLogPlayerController=Verbose\n"
       "[Core.Log]\n",
       IniStatus::NotApplied},
      {"[Core.Log]\n+LogNetPlayerMovement=VeryVerbose\n+LogPlayerController=Verbose\n",
       IniStatus::NotApplied},
  };
  for (const Case& c : cases) {
    GameConfigFolder game;
    if (c.file != nullptr) game.write_ini(c.file);
    EXPECT_EQ(engine_ini_status(game.context), c.status) << (c.file ? c.file : "(none)");
  }
  GameConfigFolder no_folder(nullptr);
  EXPECT_EQ(engine_ini_status(no_folder.context), IniStatus::NoConfigFolder);
}

TEST(KeepLogsInFile, ReadsTheNumberAsAtoiWould) {
  struct Case {
    const char* file;
    std::int32_t expected;
  };
  // Digits are read up to the first other character, so "12abc" gives 12 and "abc" gives 0.
  // Numbers beyond 32 bits end at INT_MAX or INT_MIN instead of wrapping round. A missing key or
  // section gives -1, which is distinct from the 0 of an unreadable number.
  const Case cases[] = {
      {"[LogFiles]\nMaxLogFilesOnDisk=7\n", 7},
      {"[LogFiles]\nmaxlogfilesondisk = 12abc\n", 12},
      {"[LogFiles]\nMaxLogFilesOnDisk=-3\n", -3},
      {"[LogFiles]\nMaxLogFilesOnDisk=abc\n", 0},
      {"[LogFiles]\nMaxLogFilesOnDisk=99999999999999\n", INT_MAX},
      {"[LogFiles]\nMaxLogFilesOnDisk=-99999999999999\n", INT_MIN},
      {"[LogFiles]\nOther=1\n", -1},
      {"[Other]\nMaxLogFilesOnDisk=7\n", -1},
  };
  for (const Case& c : cases) {
    GameConfigFolder game;
    game.write_ini(c.file);
    EXPECT_EQ(keep_logs_in_file(game.context), c.expected) << c.file;
  }
  // Here the config folder exists but Engine.ini does not.
  GameConfigFolder missing;
  EXPECT_EQ(keep_logs_in_file(missing.context), -1);
}

TEST(LinesInSync, WantedKeysPresentAndNoRecordedLineLeft) {
  const std::vector<IniEntry> wanted = {movement, controller, keep("2")};
  // Stands for a line the program added earlier. It counts as left over while the file still holds
  // exactly this value and the entry is no longer wanted.
  IniRecord stale;
  stale.Added = {keep("1")};
  struct Case {
    const char* file;
    std::vector<IniEntry> wanted;
    // Points at one of the two records declared in this test, which outlive the cases.
    const IniRecord* record;
    bool in_sync;
  };
  const IniRecord empty;
  // The last three cases share the stale record of 1. A 1 in the file with nothing wanted is the
  // program's leftover, so out of sync; a 4 must be the user's change, so nothing is left to
  // remove; a 1 that is still wanted may stay.
  const Case cases[] = {
      {"", wanted, &empty, false},
      {"", {}, &empty, true},
      // A user's own value for a wanted key counts as in sync.
      {"[Core.Log]\nLogNetPlayerMovement=Log\nLogPlayerController=Log\n[LogFiles]\n"
       "MaxLogFilesOnDisk=9\n",
       wanted, &empty, true},
      {"[Core.Log]\nLogNetPlayerMovement=Log\nLogPlayerController=Log\n", wanted, &empty, false},
      {"[LogFiles]\nMaxLogFilesOnDisk=1\n", {}, &stale, false},
      {"[LogFiles]\nMaxLogFilesOnDisk=4\n", {}, &stale, true},
      {"[LogFiles]\nMaxLogFilesOnDisk=1\n", {keep("1")}, &stale, true},
  };
  for (const Case& c : cases) {
    GameConfigFolder game;
    game.write_ini(c.file);
    EXPECT_EQ(lines_in_sync(game.context, c.wanted, *c.record), c.in_sync) << c.file;
  }
  // Without a config folder there is nothing an edit could achieve, so the lines count as in sync
  // even though entries are wanted.
  GameConfigFolder no_folder(nullptr);
  EXPECT_TRUE(lines_in_sync(no_folder.context, wanted, empty));
}

// Runs passes over one folder and one record, which starts out empty and keeps what each
// successful pass leaves in it for the next.
class Reconcile : public ::testing::Test {
 protected:
  bool reconcile(const std::vector<IniEntry>& wanted) {
    // Cleared first, so that a message seen after a call comes from that call.
    error.clear();
    return reconcile_lines(game.context, wanted, record, error);
  }

  GameConfigFolder game;
  IniRecord record;
  std::string error;
  const std::vector<IniEntry> on = {movement, controller, keep("1")};
};

TEST_F(Reconcile, FirstApplyAppendsBothSectionsAndBacksUpTheFile) {
  const std::string original = "[/Script/Engine.Engine]\r\nbSmoothFrameRate=True\r\n\r\n";
  game.write_ini(original);
  ASSERT_TRUE(reconcile(on)) << error;
  // The original already ends in a blank line, which serves as the separator before [Core.Log]; a
  // second one is not added. [LogFiles] follows a line of the program's, so it gets a blank line
  // of its own.
  EXPECT_EQ(escaped(game.read_ini()),
            escaped("[/Script/Engine.Engine]\r\nbSmoothFrameRate=True\r\n\r\n[Core.Log]\r\n"
                    "LogNetPlayerMovement=VeryVerbose\r\nLogPlayerController=Verbose\r\n\r\n"
                    "[LogFiles]\r\nMaxLogFilesOnDisk=1\r\n"));
  EXPECT_EQ(text_of(record.Added), text_of(on));
  // Sections the program made are noted, so that a later pass can take their headers out once they
  // are empty.
  EXPECT_EQ(record.CreatedSections, (std::vector<std::string>{"Core.Log", "LogFiles"}));
  EXPECT_FALSE(record.CreatedFile);
  EXPECT_EQ(record.IniPath, game.ini_path);
  EXPECT_TRUE(
      std::regex_match(record.AppliedAtLocal, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(engine_ini_status(game.context), IniStatus::Applied);

  const std::vector<std::string> backups = game.backup_names();
  // One edit of an existing file leaves two copies: one stamped with the time and one of the
  // original. The stamped name sorts first because a digit comes before the "o" of "original".
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(Engine-\d{8}-\d{6}-\d{3}\.ini)")));
  EXPECT_EQ(backups[1], "Engine-original.ini");
  EXPECT_EQ(game.backup(backups[0]), original);
  EXPECT_EQ(game.backup(backups[1]), original);

  // Logging off takes exactly the program's lines out again.
  ASSERT_TRUE(reconcile({})) << error;
  // The blank line that ended the original served as the separator and goes with the section, so
  // the file comes back shorter by that one line break.
  EXPECT_EQ(escaped(game.read_ini()),
            escaped("[/Script/Engine.Engine]\r\nbSmoothFrameRate=True\r\n"));
  expect_empty_record(record);
}

TEST_F(Reconcile, AddsOnlyWhatAUsersSectionLacks) {
  game.write_ini("[Core.Log]\nLogNetPlayerMovement=VeryVerbose\n\n[Other]\nx=1\n");
  ASSERT_TRUE(reconcile({movement, controller})) << error;
  // The new line goes below the section's last line and above the blank line, so the gap before
  // [Other] stays. The file's LF endings are taken over.
  EXPECT_EQ(game.read_ini(),
            "[Core.Log]\nLogNetPlayerMovement=VeryVerbose\nLogPlayerController=Verbose\n\n"
            "[Other]\nx=1\n");
  EXPECT_EQ(text_of(record.Added), text_of({controller}));
  // The section was the user's, so it is not noted as created and would stay even when emptied.
  EXPECT_TRUE(record.CreatedSections.empty());
  EXPECT_FALSE(record.AppliedAtLocal.empty());
}

TEST_F(Reconcile, AUsersOwnValueIsNeverTouchedNorRecorded) {
  const std::string file = "[core.log]\nLogPlayerController = Log\n";
  game.write_ini(file);
  ASSERT_TRUE(reconcile({movement, controller})) << error;
  // Section names match without regard to case, so the line joins the user's [core.log] and no
  // second section is made.
  EXPECT_EQ(game.read_ini(), file + "LogNetPlayerMovement=VeryVerbose\n");
  // The user's Log differs from the wanted Verbose. That is reported as a conflict, yet the other
  // line is still added.
  EXPECT_EQ(engine_ini_status(game.context), IniStatus::Conflict);
  EXPECT_EQ(text_of(record.Added), text_of({movement}));
  ASSERT_TRUE(reconcile({})) << error;
  EXPECT_EQ(game.read_ini(), file);
}

TEST_F(Reconcile, AFileTheProgramCreatedIsDeletedWhenOnlyWhiteSpaceIsLeft) {
  ASSERT_TRUE(reconcile(on)) << error;
  EXPECT_EQ(game.read_ini(),
            "[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\nLogPlayerController=Verbose\r\n"
            "\r\n[LogFiles]\r\nMaxLogFilesOnDisk=1\r\n");
  // This flag is what lets a later pass delete the file; a file the user had is kept.
  EXPECT_TRUE(record.CreatedFile);
  EXPECT_TRUE(game.backup_names().empty());  // nothing existed to back up

  ASSERT_TRUE(reconcile({})) << error;
  EXPECT_FALSE(game.ini_exists());
  expect_empty_record(record);

  // A blank line the user left in it does not keep it alive either.
  ASSERT_TRUE(reconcile(on)) << error;
  // Adds a line with one space and a line with a tab, so the check has to look past white space
  // and not just for an empty file.
  game.write_ini(game.read_ini() + " \r\n\t\r\n");
  ASSERT_TRUE(reconcile({})) << error;
  EXPECT_FALSE(game.ini_exists());
}

TEST_F(Reconcile, ChangingTheLogCountSwapsTheLineInOnePass) {
  game.write_ini("a=1\n");
  ASSERT_TRUE(reconcile(on)) << error;
  // The recorded 1 has to go before the 5 can come in: left in place, it would count as a value
  // already present and the 5 would not be added.
  ASSERT_TRUE(reconcile({movement, controller, keep("5")})) << error;
  EXPECT_EQ(keep_logs_in_file(game.context), 5);
  EXPECT_EQ(game.read_ini(),
            "a=1\n\n[Core.Log]\nLogNetPlayerMovement=VeryVerbose\nLogPlayerController=Verbose\n"
            "\n[LogFiles]\nMaxLogFilesOnDisk=5\n");
  EXPECT_EQ(text_of(record.Added), text_of({movement, controller, keep("5")}));

  // The count is no longer wanted at all, so its section goes too, together with the blank line
  // before it, and leaves CreatedSections.
  ASSERT_TRUE(reconcile({movement, controller})) << error;
  EXPECT_EQ(keep_logs_in_file(game.context), -1);
  EXPECT_EQ(game.read_ini(),
            "a=1\n\n[Core.Log]\nLogNetPlayerMovement=VeryVerbose\nLogPlayerController=Verbose\n");
  EXPECT_EQ(record.CreatedSections, std::vector<std::string>{"Core.Log"});
}

TEST_F(Reconcile, ALineTheUserChangedStaysAndIsForgotten) {
  game.write_ini("x=1\n");
  ASSERT_TRUE(reconcile({movement, controller})) << error;
  // As if the user had edited VeryVerbose to Log after the program added it. Removal compares the
  // value as well as the key, so this line no longer matches the record.
  const std::string changed =
      "x=1\n\n[Core.Log]\nLogNetPlayerMovement=Log\nLogPlayerController=Verbose\n";
  game.write_ini(changed);
  ASSERT_TRUE(reconcile({})) << error;
  // The program's other line went; the section holds the user's line, so it stays.
  EXPECT_EQ(game.read_ini(), "x=1\n\n[Core.Log]\nLogNetPlayerMovement=Log\n");
  // The record is emptied although one of its keys is still in the file: that line is now the
  // user's, and later passes must not take it out.
  expect_empty_record(record);
}

TEST_F(Reconcile, NothingToChangeWritesNothingButStillUpdatesTheRecord) {
  const std::string file = "[LogFiles]\nMaxLogFilesOnDisk=9\n";
  game.write_ini(file);
  // Rewriting the same bytes would pass a comparison of the content, so the time of the last write
  // is compared as well.
  const auto written = std::filesystem::last_write_time(game.ini_path);
  record.Added = {keep("3")};  // stale, and no longer in the file
  // The record claims the section, but it still holds the user's 9, so it must not be removed.
  record.CreatedSections = {"LogFiles"};
  record.IniPath = "elsewhere";
  ASSERT_TRUE(reconcile({})) << error;
  EXPECT_EQ(game.read_ini(), file);
  EXPECT_EQ(std::filesystem::last_write_time(game.ini_path), written);
  EXPECT_TRUE(game.backup_names().empty());
  expect_empty_record(record);

  // With the log count left alone, a MaxLogFilesOnDisk the user has is not the program's.
  ASSERT_TRUE(reconcile({movement, controller})) << error;
  ASSERT_TRUE(reconcile({})) << error;
  // The pass that added the two Core.Log lines did not record the 9, so turning logging off again
  // leaves it.
  EXPECT_EQ(game.read_ini(), file);
}

TEST_F(Reconcile, KeepsTheFilesEncoding) {
  // The e is written as \x65 because a plain e after \x9F would be read as one more hex digit.
  const std::string utf16 =
      encode_ini_text("[S]\r\nGr\xC3\xB6\xC3\x9F\x65=1\r\n", IniEncoding::Utf16LeBom);
  game.write_ini(utf16);
  ASSERT_TRUE(reconcile({movement})) << error;
  IniEncoding encoding = IniEncoding::Plain;
  EXPECT_EQ(
      decode_ini_bytes(game.read_ini(), encoding),
      "[S]\r\nGr\xC3\xB6\xC3\x9F\x65=1\r\n\r\n[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\n");
  EXPECT_EQ(encoding, IniEncoding::Utf16LeBom);
  ASSERT_TRUE(reconcile({})) << error;
  // Compared as bytes and not as decoded text, so the byte-order mark and the two-byte units have
  // to come back as well.
  EXPECT_EQ(escaped(game.read_ini()), escaped(utf16));
}

// ---- Failures: Engine.ini keeps every byte ----------------------------------------------------

TEST_F(Reconcile, ReadOnlyFileIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::vector<IniEntry> wanted;
    std::vector<IniEntry> recorded;
    const char* message;
  };
  // The file has the controller line but not the others. Wanting all three means adding, which
  // gives the first message; wanting none while that line is recorded means only removing, which
  // gives the second.
  const Case cases[] = {
      {"lines to add", on, {}, read_only_add},
      {"only removals", {}, {controller}, read_only_remove},
  };
  for (const Case& c : cases) {
    GameConfigFolder folder;
    const std::string file = "a=1\n\n[Core.Log]\nLogPlayerController=Verbose\n";
    folder.write_ini(file);
    folder.set_read_only(true);
    IniRecord before;
    before.Added = c.recorded;
    before.IniPath = folder.ini_path;
    IniRecord after = before;
    std::string message;
    EXPECT_FALSE(reconcile_lines(folder.context, c.wanted, after, message)) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_EQ(escaped(folder.read_ini()), escaped(file)) << c.what;
    EXPECT_TRUE(is_read_only(folder.ini_path)) << c.what;
    // The refusal comes before any backup is made, so retries against a read-only file do not pile
    // up copies.
    EXPECT_TRUE(folder.backup_names().empty()) << c.what;
    expect_same_record(after, before);
  }
}

TEST_F(Reconcile, AFailingBackupFolderStopsTheWrite) {
  // A file where the backup folder should be: nothing can be written into it.
  std::filesystem::create_directories(parent_folder(game.context.backup_folder));
  GameConfigFolder::write(game.context.backup_folder, "in the way");
  ASSERT_TRUE(is_file(game.context.backup_folder));
  const std::string file = "x=1\r\n";
  game.write_ini(file);
  IniRecord before = record;
  EXPECT_FALSE(reconcile(on));
  // The backup is made before the file is touched, so when it cannot be written the edit does not
  // take place.
  EXPECT_EQ(error, "The backup folder could not be written.");
  EXPECT_EQ(escaped(game.read_ini()), escaped(file));
  expect_same_record(record, before);

  // The next successful pass forgets the sections that never reached the file.
  std::filesystem::remove(game.context.backup_folder);
  ASSERT_TRUE(reconcile({})) << error;
  expect_empty_record(record);
}

TEST_F(Reconcile, AFailingWriteLeavesTheFileAndKeepsTheBackup) {
  const std::string file = "[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\n";
  game.write_ini(file);
  // A folder where the temporary sibling must go makes the atomic write fail.
  std::filesystem::create_directory(game.ini_path + ".fernwalk.tmp");
  // Planted so that the pass has a line to take out; with an empty record it would find nothing to
  // do and never reach the write.
  record.Added = {movement};
  const IniRecord before = record;
  EXPECT_FALSE(reconcile({}));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(escaped(game.read_ini()), escaped(file));
  expect_same_record(record, before);
  const std::vector<std::string> backups = game.backup_names();
  // The backups were made before the write failed and are not taken back: the stamped copy and the
  // original.
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(game.backup(backups[0]), file);
}

// Another program (a config tool, the game's launcher) rewrites Engine.ini while Fernwalk's
// edit is on its way to the disk: its edit is kept and Fernwalk's is done again on top of it.
std::string other_programs_edit_of;  // the Engine.ini the other program rewrites, once
// Acts when the temporary sibling is about to be written: Fernwalk has read Engine.ini by then but
// has not replaced it yet.
void other_program_writes_meanwhile(FileStep step, const std::string& path) {
  if (step != FileStep::Write || other_programs_edit_of.empty() ||
      path != other_programs_edit_of + ".fernwalk.tmp") {
    return;
  }
  // Empties the path before writing, so the redone edit, which writes the sibling again, does not
  // set off another change and the pass can finish.
  const std::string ini = std::exchange(other_programs_edit_of, std::string());
  GameConfigFolder::write(ini, "[Tool]\r\nResolution=1920\r\n");
}

TEST_F(Reconcile, AnotherProgramsEditMeanwhileIsKeptAndOursRedoneOnIt) {
  game.write_ini("[Tool]\r\nResolution=800\r\n");
  other_programs_edit_of = game.ini_path;
  watch_file_steps(other_program_writes_meanwhile);
  // Kept in a variable because a failing ASSERT leaves the test at once and would leave the
  // watcher set for the tests after it.
  const bool reconciled = reconcile(on);
  watch_file_steps(nullptr);
  ASSERT_TRUE(reconciled) << error;
  EXPECT_TRUE(other_programs_edit_of.empty()) << "the other program never wrote";
  // One backup for the edit (beside the player's original), however often it was redone.
  EXPECT_EQ(game.backup_names().size(), 2u);
  // 1920 shows that the edit was redone on the other program's text; the 800 read at first would
  // have undone its change.
  EXPECT_EQ(game.read_ini(),
            "[Tool]\r\nResolution=1920\r\n\r\n[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\n"
            "LogPlayerController=Verbose\r\n\r\n[LogFiles]\r\nMaxLogFilesOnDisk=1\r\n");
  ASSERT_TRUE(reconcile({})) << error;
  EXPECT_EQ(game.read_ini(), "[Tool]\r\nResolution=1920\r\n");
}

// A huge Engine.ini is not held in memory several times over: it is left as it is, and said so.
TEST_F(Reconcile, AFileBeyondTheLimitIsLeftAsItIs) {
  game.write_ini("[Core.Log]\r\n");
  // One byte over the limit. The file is grown in place with zero bytes, so the test itself needs
  // no buffer of that size.
  std::filesystem::resize_file(game.ini_path, engine_ini_limit_bytes + 1);
  EXPECT_FALSE(reconcile(on));
  EXPECT_EQ(error, "Engine.ini is larger than 64 MiB, so the app leaves it as it is.");
  EXPECT_EQ(std::filesystem::file_size(game.ini_path), engine_ini_limit_bytes + 1);
  EXPECT_TRUE(game.backup_names().empty());
  EXPECT_EQ(engine_ini_status(game.context), IniStatus::NotApplied);
}

TEST_F(Reconcile, NoConfigFolderIsReported) {
  GameConfigFolder none(nullptr);
  // Called directly because the fixture's reconcile works on game.context, which has a folder.
  EXPECT_FALSE(reconcile_lines(none.context, on, record, error));
  EXPECT_EQ(error, "The game's config folder was not found. Start the game once first.");
  expect_empty_record(record);
}

}  // namespace
}  // namespace fernwalk
