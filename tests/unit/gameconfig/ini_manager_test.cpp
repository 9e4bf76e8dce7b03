/*
 * Drives an IniManager against a test config folder with made-up tick counts, so a one-minute
 * pause passes without waiting. The fixture's tests change a setting, the file or its read-only
 * attribute, call one of the sync methods and then look at the manager's public state, Engine.ini
 * and the record in settings.Ini. The manager works on the fixture's own Settings object, so
 * changes are seen in both directions. Calls within a test build on each other and their times
 * must rise. The last test stands apart: it pins the text of ini_fingerprint.
 */
#include "gameconfig/ini_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "support/game_config_folder.h"

namespace fernwalk {
namespace {

using testing::GameConfigFolder;

// Compared as a whole, so a rewording of the message has to be repeated here.
constexpr const char* read_only_add =
    "Engine.ini is read-only. The app leaves it as it is; clear the read-only attribute to let "
    "the app add its lines.";
// A tick count, and a moment `seconds` after it.
constexpr std::uint64_t t0 = 5'000'000;
// Ticks are milliseconds: at(2) is 5'002'000. A fraction of a millisecond is cut off.
constexpr std::uint64_t at(double seconds) {
  return t0 + static_cast<std::uint64_t>(seconds * 1000);
}

class Manager : public ::testing::Test {
 protected:
  // -1 leaves the log count alone, so just the two Core.Log lines are wanted. The expected text in
  // `applied` and the counts of 2 recorded lines rest on this.
  Manager()
      : file(make_settings_file(game.temp / "data")),
        manager(game.context, settings, file, state_lock) {
    settings.KeepLogFiles = -1;
  }
  // The log path outlives the fixture; without the reset, later tests would go on logging into
  // this test's folder.
  void TearDown() override { set_log_path(""); }

  std::string log_lines() const { return GameConfigFolder::read(game.temp / "helper.log"); }
  std::string saved_settings() const { return GameConfigFolder::read(file.settings_path); }

  // The order of these members matters: file is built from game, and manager from the four before
  // it. Destruction runs the other way, so manager goes before what it was given.
  GameConfigFolder game;
  Settings settings;
  SettingsFile file;
  std::recursive_mutex state_lock;
  IniManager manager;
};

// What a newly created Engine.ini holds. With no earlier file to take line endings from, the
// program writes CR LF.
const std::string applied =
    "[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\nLogPlayerController=Verbose\r\n";

TEST_F(Manager, WaitsForTheGameToCloseThenAddsTheLines) {
  EXPECT_EQ(manager.status, IniStatus::NotApplied);
  // False means that no edit was attempted; the flag below tells that one is due once the game has
  // closed.
  EXPECT_FALSE(manager.sync_logging_lines(true, t0));
  EXPECT_TRUE(manager.waitingForGameToClose);
  EXPECT_FALSE(game.ini_exists());

  EXPECT_TRUE(manager.sync_logging_lines(false, at(2)));
  EXPECT_FALSE(manager.waitingForGameToClose);
  EXPECT_EQ(game.read_ini(), applied);
  EXPECT_EQ(manager.status, IniStatus::Applied);
  EXPECT_EQ(settings.Ini.Added.size(), 2u);

  // In sync: nothing attempted, nothing pending even while the game runs.
  EXPECT_FALSE(manager.sync_logging_lines(false, at(4)));
  EXPECT_FALSE(manager.sync_logging_lines(true, at(6)));
  EXPECT_FALSE(manager.waitingForGameToClose);
}

TEST_F(Manager, TurningLoggingOffRemovesTheLinesAtOnce) {
  ASSERT_TRUE(manager.sync_logging_lines(false, t0));
  settings.LoggingEnabled = false;
  // A second after a successful edit is soon enough: the one-minute pause applies to failures.
  EXPECT_TRUE(manager.sync_logging_lines(false, at(1)));
  EXPECT_FALSE(game.ini_exists());  // the program had created it
  EXPECT_TRUE(settings.Ini.Added.empty());
  EXPECT_EQ(manager.status, IniStatus::NotApplied);
}

TEST_F(Manager, WithoutAConfigFolderNothingIsAttemptedAndTheErrorStays) {
  GameConfigFolder none(nullptr);
  IniManager lost(none.context, settings, file, state_lock);
  // Both values are planted by hand to show that the missing folder resets the waiting flag but
  // leaves an earlier error to be read.
  lost.error = "earlier";
  lost.waitingForGameToClose = true;
  EXPECT_FALSE(lost.sync_logging_lines(false, t0));
  EXPECT_EQ(lost.status, IniStatus::NoConfigFolder);
  EXPECT_FALSE(lost.waitingForGameToClose);
  EXPECT_EQ(lost.error, "earlier");
}

TEST_F(Manager, AFailurePausesForAMinuteUnlessTheFileChanges) {
  game.write_ini("a=1\r\n");
  game.set_read_only(true);
  // True although the edit fails: the result tells of an attempt, and error and lastAttemptFailed
  // tell how it went.
  EXPECT_TRUE(manager.sync_logging_lines(false, t0));
  EXPECT_EQ(manager.error, read_only_add);
  EXPECT_TRUE(manager.lastAttemptFailed);
  EXPECT_EQ(manager.failedAtMs, t0);
  // The pause rests on two values, the time of the failure and the fingerprint of the file then. A
  // minute passing or a different fingerprint ends it.
  EXPECT_EQ(manager.failedFingerprint, ini_fingerprint(game.context));

  EXPECT_FALSE(manager.sync_logging_lines(false, at(2)));
  EXPECT_FALSE(manager.sync_logging_lines(false, at(59.999)));
  EXPECT_TRUE(manager.sync_logging_lines(false, at(60)));  // a minute: one new attempt
  // A failed retry starts a new minute from its own time, so at(61) is one second into the second
  // pause.
  EXPECT_EQ(manager.failedAtMs, at(60));
  EXPECT_FALSE(manager.sync_logging_lines(false, at(61)));

  // Any change to the file ends the pause: here the user clears the attribute.
  game.set_read_only(false);
  // Just two seconds into the second pause, but the fingerprint has gone from ro to rw, so the
  // edit is tried again.
  EXPECT_TRUE(manager.sync_logging_lines(false, at(62)));
  EXPECT_EQ(manager.error, "");
  EXPECT_FALSE(manager.lastAttemptFailed);
  EXPECT_EQ(manager.status, IniStatus::Applied);
}

TEST_F(Manager, AUsersChangeRetriesAtOnceAndSaves) {
  game.write_ini("a=1\r\n");
  game.set_read_only(true);
  ASSERT_TRUE(manager.sync_logging_lines(false, t0));
  EXPECT_FALSE(manager.sync_logging_lines(false, at(1)));
  manager.sync_after_user_change(false);
  // sync_after_user_change takes no tick, so the new failure time is unknown here; the test can
  // only tell that it has moved away from t0.
  EXPECT_NE(manager.failedAtMs, t0);  // attempted again, in spite of the pause
  EXPECT_EQ(manager.error, read_only_add);
  EXPECT_TRUE(is_file(file.settings_path));

  game.set_read_only(false);
  manager.sync_after_user_change(false);
  EXPECT_EQ(manager.status, IniStatus::Applied);
  EXPECT_NE(saved_settings().find("\"LogNetPlayerMovement\""), std::string::npos);
}

TEST_F(Manager, PeriodicSyncSavesAndLogsOnlyNews) {
  set_log_path(game.temp / "helper.log");
  game.write_ini("a=1\r\n");
  game.set_read_only(true);
  manager.periodic_sync(false, t0);
  // The minute is over, so this is a real second attempt; it is the unchanged message that keeps
  // it out of the log.
  manager.periodic_sync(false, at(60));  // the same failure again is not logged again
  EXPECT_TRUE(is_file(file.settings_path));
  game.set_read_only(false);
  manager.periodic_sync(false, at(62));
  manager.periodic_sync(false, at(64));  // in sync: nothing attempted, nothing logged

  const std::string log = log_lines();
  const std::string failure = std::string("Engine.ini: ") + read_only_add + "\r\n";
  // The first and last match agree when there is one match, but also when there is none (both
  // npos), which the next check rules out.
  EXPECT_EQ(log.find(failure), log.rfind(failure));
  EXPECT_NE(log.find(failure), std::string::npos);
  EXPECT_NE(log.find(" Engine.ini now Applied\r\n"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);

  // A second SettingsFile reads the record back from the disk instead of from the fixture's
  // memory.
  SettingsFile reload = make_settings_file(game.temp / "data");
  const Settings loaded = load_settings(reload);
  EXPECT_EQ(loaded.Ini.Added.size(), 2u);
  EXPECT_EQ(loaded.Ini.IniPath, game.ini_path);
}

// An idle program looks at Engine.ini's stamp, not its content: once a change has been read,
// and read once more after it settled (a coarse clock may give two writes one stamp), the file
// is read again only when it changes, however large it is.
std::string counted_path;
int reads_of_counted_path = 0;
// The path check keeps reads of other files, such as the settings, out of the count.
void count_reads(FileStep step, const std::string& path) {
  if (step == FileStep::Read && path == counted_path) ++reads_of_counted_path;
}

TEST_F(Manager, AnIdleFileIsReadOnlyWhenItsStampChanges) {
  game.write_ini(applied + "\r\n[LogFiles]\r\nMaxLogFilesOnDisk=4\r\n");
  // The file already holds every wanted line, so no edit is made and the reads counted come from
  // looking alone.
  settings.KeepLogFiles = 4;
  counted_path = game.ini_path;
  watch_file_steps(count_reads);
  // Polls every two seconds, `to` excluded, with the count starting at zero: reads_during(2, 6)
  // polls at 2 and 4.
  const auto reads_during = [&](double from, double to) {
    reads_of_counted_path = 0;
    for (double second = from; second < to; second += 2) {
      manager.sync_logging_lines(false, at(second));
      manager.keep_logs_in_file(at(second));
    }
    return reads_of_counted_path;
  };
  EXPECT_GT(reads_during(0, 2), 0);
  EXPECT_GT(reads_during(2, 6), 0);  // the change has settled: once more
  EXPECT_EQ(reads_during(6, 60), 0);
  EXPECT_EQ(manager.status, IniStatus::Applied);
  EXPECT_EQ(manager.keep_logs_in_file(at(60)), 4);

  // Another size: the test runs faster than a coarse clock ticks.
  game.write_ini(applied + "\r\n[LogFiles]\r\nMaxLogFilesOnDisk=17\r\n");
  // 17 where 4 is wanted counts as the user's own value, so the sync still has nothing to write.
  EXPECT_GT(reads_during(60, 62), 0);
  EXPECT_EQ(manager.keep_logs_in_file(at(62)), 17);
  EXPECT_GT(reads_during(62, 66), 0);
  EXPECT_EQ(reads_during(66, 90), 0);
  // The checks above are EXPECTs, which do not leave the test early, so a failure cannot leave the
  // watcher set for later tests.
  watch_file_steps(nullptr);
}

// Here true means that nothing is left to do, unlike sync_logging_lines, where it means that an
// edit was attempted.
TEST_F(Manager, CleanupAtExitFollowsTheMode) {
  game.write_ini("a=1\r\n");
  ASSERT_TRUE(manager.sync_logging_lines(false, t0));
  const std::string with_lines = game.read_ini();

  // "WhileInstalled": the lines stay, whatever runs.
  EXPECT_TRUE(manager.cleanup_at_exit(false));
  EXPECT_EQ(game.read_ini(), with_lines);

  settings.LoggingModeOnlyWhileAppRuns = true;
  // With the game running the lines stay in the file, and the record stays with them so that a
  // later cleanup can still find them.
  EXPECT_FALSE(manager.cleanup_at_exit(true));
  EXPECT_EQ(game.read_ini(), with_lines);
  EXPECT_EQ(settings.Ini.Added.size(), 2u);

  game.set_read_only(true);
  EXPECT_FALSE(manager.cleanup_at_exit(false));
  EXPECT_EQ(manager.error,
            "Engine.ini is read-only, so the app's lines cannot be changed. Clear the read-only "
            "attribute, or edit the lines yourself.");
  EXPECT_EQ(settings.Ini.Added.size(), 2u);

  game.set_read_only(false);
  settings.LoggingEnabled = true;  // plays no part at exit
  EXPECT_TRUE(manager.cleanup_at_exit(false));
  EXPECT_EQ(game.read_ini(), "a=1\r\n");
  EXPECT_TRUE(settings.Ini.Added.empty());
  EXPECT_TRUE(manager.cleanup_at_exit(true));  // nothing recorded: nothing to do
}

// The fingerprint is path, size, rw or ro, and a hash of the content, joined by bars. Without a
// config folder the path is empty, which leaves "|missing".
TEST(IniFingerprint, ChangesWithPathSizeAttributeAndContent) {
  GameConfigFolder game;
  EXPECT_EQ(ini_fingerprint(game.context), game.ini_path + "|missing");
  GameConfigFolder none(nullptr);
  EXPECT_EQ(ini_fingerprint(none.context), "|missing");

  game.write_ini("a=1");
  const std::string first = ini_fingerprint(game.context);
  // rfind with position 0 matches at the start or not at all, so this is a test for a prefix; 3 is
  // the length of "a=1".
  EXPECT_EQ(first.rfind(game.ini_path + "|3|rw|", 0), 0u);
  EXPECT_EQ(ini_fingerprint(game.context), first);
  // The same size and attribute as before, so the hash alone has to tell the two files apart.
  game.write_ini("a=2");
  const std::string second = ini_fingerprint(game.context);
  EXPECT_NE(second, first);
  game.set_read_only(true);
  EXPECT_EQ(ini_fingerprint(game.context).rfind(game.ini_path + "|3|ro|", 0), 0u);
  // 64-bit FNV-1a of "a=2".
  EXPECT_EQ(ini_fingerprint(game.context), game.ini_path + "|3|ro|" + "16596014323450653059");
}

}  // namespace
}  // namespace fernwalk
