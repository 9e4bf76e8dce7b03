// The update worker on a real copy of a "program" in a temporary folder, against a fake site.
// Each failure branch is reached by a real file-system obstacle (a directory where a file has
// to go), except the one rename that puts the new file in place, which no real file system can
// be made to refuse alone: that one goes through the context's replace_file seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "bridge/app_state.h"
#include "foundation/processes.h"
#include "foundation/program_info.h"
#include "support/fake_webhost.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "update/run_update.h"
#include "update/sha256.h"
#include "update/system_update_context.h"

namespace fernwalk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One send_status call as recorded. The defaulted equality compares state and detail together,
// which lets the tests match whole sequences at once.
struct Status {
  std::string state;
  std::string detail;
  bool operator==(const Status&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Status. A failed comparison then prints "failed: some text" instead of raw bytes.
void PrintTo(const Status& status, std::ostream* out) {
  *out << status.state << ": " << status.detail;
}

// What the fake site answers for one path. A default Reply is a fetch that failed without a
// reason, so a test that leaves the program's reply at {} also notices a worker that goes on to
// download: an extra status would appear.
struct Reply {
  bool ok = false;
  std::string body;
  std::string error;
};

void put(const std::string& path, const std::string& bytes) {
  testing::put_file(path, bytes);
  ::chmod(path.c_str(), 0755);
}

// Every entry of the folder with its content ("<dir>" for folders), to prove nothing changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // Sorted by name, so the unspecified order of directory_iterator cannot make two equal folders
  // compare as different.
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Only the top level is read. A change inside a subfolder, or to a file's mode or time, does
    // not show in the comparison.
    entries[name] = entry.is_directory() ? "<dir>" : testing::file_bytes(entry.path().string());
  }
  return entries;
}

// A directory that no delete or plain rename of a file can remove or replace.
void block_with_directory(const std::string& path) {
  // The inner folder matters: std::filesystem::remove deletes an empty directory but fails on one
  // with an entry in it.
  std::filesystem::create_directories(path + "/keep");
}

// Both programs have the same length, so only their content tells them apart.
const std::string old_program = "#!/bin/sh\necho old version\n";
const std::string new_program = "#!/bin/sh\necho new version\n";

// Gives each test its own folder, site and context. The callbacks look at the members when they
// are called, so a test can change the site, the start error or a callback after SetUp and before
// run(). The members are read straight after run() without a lock.
class RunUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // temporary folder.
    ASSERT_FALSE(folder.path().empty());
    program_path = folder / "fernwalk";
    put(program_path, old_program);
    // The published checksum is taken from the very bytes served below. A test that serves another
    // program has to replace both entries, or the update ends at the checksum.
    site["/download/linux/version.json"] = {true, manifest("0.4.0", sha256_hex(new_program)), ""};
    site["/download/linux/fernwalk"] = {true, new_program, ""};

    context.own_version = "0.3.17";
    context.version_path = "/download/linux/version.json";
    context.program_download_path = "/download/linux/fernwalk";
    context.program_path = program_path;
    context.http_get = [this](const std::string& path, std::string& body, std::string& error) {
      const auto found = site.find(path);
      // A path the test did not set up fails like a missing page, so a wrong request shows up as a
      // status text.
      if (found == site.end()) {
        error = "the site answered 404";
        return false;
      }
      // The body is handed over even when the reply is a failure; the return value alone says
      // whether it counts.
      body = found->second.body;
      if (!found->second.ok) error = found->second.error;
      return found->second.ok;
    };
    // Records the call and starts nothing. Zero in start_error means success; another number makes
    // the start fail with that number, which the worker then puts in its log line and status.
    context.start_program = [this](const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   std::uint32_t& error) {
      started_program = program;
      started_arguments = arguments;
      error = start_error;
      return start_error == 0;
    };
    context.post_step_aside = [this] { ++step_aside_posts; };
    context.send_status = [this](std::string_view state, std::string_view detail) {
      // The views are copied into strings, because the text behind them need not outlive the call.
      statuses.push_back({std::string(state), std::string(detail)});
    };
    context.log = [this](std::string_view line) { log.emplace_back(line); };
    // The worker is entered with the flag already set. Were it false here, the checks that a
    // failed update clears it would pass without proving anything.
    app.update_running = true;
  }

  // The values are pasted in unescaped, so they must hold no quotes or backslashes.
  // manifest("0.4.0", "x") gives {"version":"0.4.0","sha256":"x"}.
  static std::string manifest(const std::string& version, const std::string& sha) {
    return R"({"version":")" + version + R"(","sha256":")" + sha + R"("})";
  }

  void run() { run_update(app, context); }

  std::string detail_of_last() const { return statuses.empty() ? "" : statuses.back().detail; }

  testing::TempFolder folder;
  std::string program_path;
  std::map<std::string, Reply> site;
  UpdateContext context;
  AppState app;
  std::string started_program;
  std::vector<std::string> started_arguments;
  std::uint32_t start_error = 0;
  // Stays 0 unless the new copy was started, since this copy must keep running after any failure.
  int step_aside_posts = 0;
  std::vector<Status> statuses;
  std::vector<std::string> log;
};

// These are compared byte for byte. The hex escapes stand at the end of the literals because a hex
// digit right after one would be read as part of it.
const Status checking{"checking", "Checking the latest version\xE2\x80\xA6"};
const Status downloading{"downloading", "Downloading version 0.4.0\xE2\x80\xA6"};
const Status restarting{"restarting", "Restarting with version 0.4.0\xE2\x80\xA6"};
const std::string not_in_place =
    "The new version could not be put in place. Close Fernwalk, then start the Fernwalk.exe from "
    "the download page or the shared folder.";

// Covers the ends that come before the checksum is compared. The pair 0.3.17 and 0.3.9 is chosen
// with care: as text "0.3.9" sorts after "0.3.17" and would look newer, but the expected answer is
// "current", so the parts have to be compared as numbers. JSON that parses but holds no usable
// version also counts as nothing newer, while JSON that does not parse is a failure.
TEST_F(RunUpdateTest, FirstHalfEndsWithTheRightStatusAndNothingOnDisk) {
  const struct {
    const char* name;
    Reply version_file;
    Reply program_file;
    std::vector<Status> expected;
  } cases[] = {
      {"fetch error text",
       {false, "", "could not reach 127.0.0.1"},
       {},
       {checking, {"failed", "could not reach 127.0.0.1"}}},
      {"body read failed",
       {false, "", ""},
       {},
       {checking, {"failed", "The version file could not be read."}}},
      {"not json",
       {true, "<html>", ""},
       {},
       {checking, {"failed", "The version file could not be read."}}},
      {"cut json",
       {true, R"({"version":"0.4.0","sha)", ""},
       {},
       {checking, {"failed", "The version file could not be read."}}},
      {"same version",
       {true, manifest("0.3.17", "x"), ""},
       {},
       {checking, {"current", "You already have the latest version."}}},
      {"older version",
       {true, manifest("0.3.9", "x"), ""},
       {},
       {checking, {"current", "You already have the latest version."}}},
      {"no version member",
       {true, R"({"sha256":"x"})", ""},
       {},
       {checking, {"current", "You already have the latest version."}}},
      {"version not a string",
       {true, R"({"version":1.0})", ""},
       {},
       {checking, {"current", "You already have the latest version."}}},
      {"root not an object",
       {true, R"(["0.4.0"])", ""},
       {},
       {checking, {"current", "You already have the latest version."}}},
      {"download refused",
       {true, manifest("0.4.0", "x"), ""},
       {false, "", "the site answered 404"},
       {checking, downloading, {"failed", "the site answered 404"}}},
      {"download broke off",
       {true, manifest("0.4.0", "x"), ""},
       {false, "", ""},
       {checking, downloading, {"failed", ""}}},
  };
  // Taken once for all cases, since none of them may leave a trace for the next.
  const auto before = snapshot(folder.path());
  for (const auto& c : cases) {
    // All cases share one fixture, so the record is emptied and the flag, which the previous run
    // cleared, is set again.
    statuses.clear();
    app.update_running = true;
    site["/download/linux/version.json"] = c.version_file;
    site["/download/linux/fernwalk"] = c.program_file;
    run();
    EXPECT_EQ(statuses, c.expected) << c.name;
    EXPECT_FALSE(app.update_running) << c.name;
    EXPECT_EQ(snapshot(folder.path()), before) << c.name;
  }
  // The log is not emptied between cases, so this holds for all of them together: these ends are
  // told to the player but not logged.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(started_program.empty());
}

// The comparison is exact: neither upper case nor a trailing space is forgiven, although the
// digest itself would be right.
TEST_F(RunUpdateTest, ChecksumThatDiffersOnlyInLetterCaseIsRejectedAndNothingIsWritten) {
  std::string upper = sha256_hex(new_program);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // A digest made of digits alone would look the same in upper case, and the first round would
  // then offer the correct checksum.
  ASSERT_NE(upper, sha256_hex(new_program));
  const auto before = snapshot(folder.path());
  for (const std::string& published : {upper, sha256_hex(new_program) + " ", std::string()}) {
    statuses.clear();
    app.update_running = true;
    // Only the body changes; the reply stays ok and the program served stays the same, so the
    // checksum is the one thing that can stop the update.
    site["/download/linux/version.json"].body = manifest("0.4.0", published);
    run();
    EXPECT_EQ(statuses.back(),
              (Status{"failed",
                      "The download did not match the published checksum, so it was not used."}))
        << published;
    EXPECT_FALSE(app.update_running);
    EXPECT_EQ(snapshot(folder.path()), before);
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(RunUpdateTest, SwapsTheFileKeepsItRunnableAndRestartsWithTheTakeOverArguments) {
  // Extra arguments are passed on ahead of "--updated" and the process id, as the expected order
  // below shows.
  context.extra_restart_args = {"--headless"};
  run();

  EXPECT_EQ(testing::file_bytes(program_path), new_program);
  // The previous version is kept under ".old" even after success, because a start that fails needs
  // it for the way back.
  EXPECT_EQ(testing::file_bytes(program_path + ".old"), old_program);
  EXPECT_FALSE(std::filesystem::exists(program_path + ".new"));
  struct stat status {};
  ASSERT_EQ(::stat(program_path.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions, so the
  // new file must be executable like the one it replaced.
  EXPECT_EQ(status.st_mode & 0777, 0755u);

  EXPECT_EQ(started_program, program_path);
  EXPECT_THAT(started_arguments,
              ElementsAre("--headless", "--updated", std::to_string(current_process_id())));
  EXPECT_EQ(step_aside_posts, 1);
  EXPECT_THAT(statuses, ElementsAre(checking, downloading, restarting));
  EXPECT_THAT(log, ElementsAre("Updated to 0.4.0, restarting"));
  EXPECT_TRUE(app.update_running);  // the program exits with the flag set
}

// The names are tried in order: ".old" is blocked, so ".old-1" is next. It holds a file that can
// be deleted, so it is reused and not skipped.
TEST_F(RunUpdateTest, AnOldCopyThatCannotBeDeletedMakesWayForTheNextName) {
  block_with_directory(program_path + ".old");
  put(program_path + ".old-1", "left by an earlier update");  // deletable: taken over
  run();
  EXPECT_EQ(testing::file_bytes(program_path), new_program);
  EXPECT_EQ(testing::file_bytes(program_path + ".old-1"), old_program);
  EXPECT_EQ(step_aside_posts, 1);
}

TEST_F(RunUpdateTest, WhenAllTwentyOldNamesAreBlockedEverythingStaysButTheNewFileIsGone) {
  // n = 0 gives ".old", n = 1 gives ".old-1" and n = 19 gives ".old-19", twenty names in all.
  for (int n = 0; n < 20; ++n) {
    block_with_directory(program_path + ".old" + (n == 0 ? "" : "-" + std::to_string(n)));
  }
  // Taken after the blocking, so the twenty folders are part of what must stay. A leftover ".new"
  // would be an additional entry and fail the comparison.
  const auto before = snapshot(folder.path());
  run();
  EXPECT_EQ(snapshot(folder.path()), before);
  EXPECT_EQ(statuses.back(), (Status{"failed", not_in_place}));
  ASSERT_EQ(log.size(), 1u);
  // wrote=1 says the new file was saved, moved=0 that the running program never left its place.
  // The exact error number is left open; the next check only rules out 0, which would mean the
  // reason was lost.
  EXPECT_THAT(log[0], StartsWith("Update could not replace the exe: wrote=1 moved=0 error="));
  EXPECT_NE(log[0], "Update could not replace the exe: wrote=1 moved=0 error=0");
  EXPECT_FALSE(app.update_running);
  EXPECT_EQ(step_aside_posts, 0);
}

// Saving comes before moving the old program aside, so a failure here must leave no ".old" behind.
TEST_F(RunUpdateTest, ANewFileThatCannotBeSavedLeavesTheProgramAlone) {
  block_with_directory(program_path + ".new");
  run();
  EXPECT_EQ(testing::file_bytes(program_path), old_program);
  EXPECT_FALSE(std::filesystem::exists(program_path + ".old"));
  EXPECT_EQ(
      statuses.back(),
      (Status{"failed",
              "The new version could not be saved next to Fernwalk (is the folder read-only?)."}));
  // EISDIR is what POSIX reports when a directory is opened for writing. wrote=0 and moved=0 show
  // that neither step was done.
  EXPECT_THAT(log, ElementsAre("Update could not replace the exe: wrote=0 moved=0 error=" +
                               std::to_string(EISDIR)));
  EXPECT_FALSE(app.update_running);
}

TEST_F(RunUpdateTest, ANewFileThatCannotBeMovedIntoPlaceIsRolledBack) {
  const std::string new_path = program_path + ".new";
  // Refuses only moves that start at ".new". The move of the old file back to its place goes
  // through to the real replace_file, which the unqualified name below means.
  context.replace_file = [new_path](const std::string& from, const std::string& to) {
    if (from == new_path) {
      // The reason travels in errno, as with the real call, so it has to be set before returning
      // false.
      errno = EACCES;
      return false;
    }
    return replace_file(from, to);
  };
  const auto before = snapshot(folder.path());
  run();
  EXPECT_EQ(snapshot(folder.path()), before);  // the old file is back, .old and .new are gone
  EXPECT_EQ(statuses.back(), (Status{"failed", not_in_place}));
  // The number belongs to the move that was refused, and it must survive the successful roll-back
  // that runs before the line is written.
  EXPECT_THAT(log, ElementsAre("Update could not replace the exe: wrote=1 moved=1 error=" +
                               std::to_string(EACCES)));
  EXPECT_FALSE(app.update_running);
  EXPECT_TRUE(started_program.empty());
}

// When the previous version cannot be put back either, the program's path must not be left
// empty: the new version goes there instead, and only when neither can be is the ".new" file
// kept beside the ".old" one, so that no version is lost. Only where the running file is moved
// away (Windows) can its path be empty at that moment.
TEST_F(RunUpdateTest, ARollBackThatFailsLeavesAVersionInPlace) {
  context.set_aside = SetAside::move_away;
  const std::string new_path = program_path + ".new";
  const std::string old_path = program_path + ".old";
  const struct {
    const char* name;
    int new_file_refusals;  // how often the new file refuses to go in
    std::string program;    // what the program's path holds afterwards ("" none)
    std::string new_file;   // what ".new" holds afterwards ("" none)
    std::string log_line;
  } cases[] = {
      {"the new file goes in on the second try", 1, new_program, "",
       "The new version is in place instead"},
      {"neither goes in", 3, "", new_program,
       "Neither version could be put in place; the new one is kept as " + new_path +
           ", the previous one as " + old_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(program_path, old_program);
    std::filesystem::remove(old_path);
    log.clear();
    app.update_running = true;
    int refusals = c.new_file_refusals;
    context.replace_file = [&](const std::string& from, const std::string& to) {
      if (from == old_path || (from == new_path && refusals-- > 0)) {
        errno = EACCES;
        return false;
      }
      return replace_file(from, to);
    };
    run();
    EXPECT_EQ(testing::file_bytes(program_path), c.program);
    EXPECT_EQ(std::filesystem::exists(program_path), !c.program.empty());
    EXPECT_EQ(testing::file_bytes(new_path), c.new_file);
    EXPECT_EQ(std::filesystem::exists(new_path), !c.new_file.empty());
    EXPECT_EQ(testing::file_bytes(old_path), old_program);
    EXPECT_THAT(log, ElementsAre("The previous version could not be put back, error " +
                                     std::to_string(EACCES),
                                 c.log_line,
                                 "Update could not replace the exe: wrote=1 moved=1 error=" +
                                     std::to_string(EACCES)));
    EXPECT_EQ(statuses.back(), (Status{"failed", not_in_place}));
    EXPECT_FALSE(app.update_running);
    EXPECT_TRUE(started_program.empty());
  }
}

TEST_F(RunUpdateTest, ACopyFromAPackageIsNeverReplacedAndThePlayerIsSentOn) {
  std::vector<std::string> asked;
  // Copied before the member is replaced. Calling context.http_get from inside the new callback
  // would call itself without end.
  const auto site_get = context.http_get;
  context.http_get = [&](const std::string& path, std::string& body, std::string& error) {
    asked.push_back(path);
    return site_get(path, body, error);
  };
  context.installed_by_package_manager = [] { return true; };
  context.download_page = "https://example.test/download/";
  run();
  EXPECT_EQ(statuses, (std::vector<Status>{
                          checking,
                          {"failed",
                           "Version 0.4.0 is out. This copy was installed by a package manager, "
                           "which updates it; or get it from the download page: "
                           "https://example.test/download/"}}));
  // The version file is the only request, so the package check has to come before the download and
  // not just before the swap.
  EXPECT_EQ(asked, std::vector<std::string>{"/download/linux/version.json"});
  EXPECT_EQ(testing::file_bytes(program_path), old_program);
  EXPECT_FALSE(std::filesystem::exists(program_path + ".new"));
  EXPECT_FALSE(app.update_running.load());
  // Nothing newer: the same as any copy.
  statuses.clear();
  // With the same version on both sides the package answer makes no difference: the player is not
  // sent to the download page for nothing.
  context.own_version = "0.4.0";
  app.update_running = true;
  run();
  EXPECT_EQ(statuses.back().state, "current");
}

// The running copy still says 0.3.17 while the file on disk already holds the new bytes. The
// download is fetched all the same, as the statuses show, but with nothing to swap there is no
// ".old" or ".new", only the restart.
TEST_F(RunUpdateTest, AProgramAlreadyInPlaceIsRestartedWithoutWritingAnything) {
  put(program_path, new_program);
  const auto before = snapshot(folder.path());
  run();
  EXPECT_EQ(snapshot(folder.path()), before);
  EXPECT_EQ(started_program, program_path);
  EXPECT_THAT(statuses, ElementsAre(checking, downloading, restarting));
  EXPECT_EQ(step_aside_posts, 1);
}

TEST_F(RunUpdateTest, ARestartThatFailsPutsThePreviousVersionBack) {
  start_error = 5;
  const auto before = snapshot(folder.path());
  run();
  EXPECT_EQ(snapshot(folder.path()), before);  // previous file back, no .new, .old free
  EXPECT_EQ(statuses.back(),
            (Status{"failed",
                    "Linux did not let the new version start (error 5). Its folder may not allow "
                    "programs to run, or security software may be blocking it. This version keeps "
                    "running."}));
  EXPECT_THAT(log,
              ElementsAre("Updated to 0.4.0, restarting", "Updated exe did not start, error 5"));
  EXPECT_EQ(step_aside_posts, 0);
  EXPECT_FALSE(app.update_running);
}

// After a failed start, something has taken the program's name by the time the previous version
// should go back there: a file, which the new version may replace, or a folder, which nothing
// can. Either way no version is lost. (The order of renames where the running file was moved
// away, as on Windows.)
TEST_F(RunUpdateTest, ARestartThatFailsNeverLeavesTheProgramsPathEmpty) {
  context.set_aside = SetAside::move_away;
  const std::string new_path = program_path + ".new";
  const std::string old_path = program_path + ".old";
  start_error = 5;
  const struct {
    const char* name;
    bool folder_in_the_way;
    std::string program;   // what the program's path holds afterwards ("" a folder)
    std::string new_file;  // what ".new" holds afterwards ("" none)
    std::string log_line;
  } cases[] = {
      {"a file in the way", false, new_program, "", "The new version is in place instead"},
      {"a folder in the way", true, "", new_program,
       "Neither version could be put in place; the new one is kept as " + new_path +
           ", the previous one as " + old_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(program_path);
    put(program_path, old_program);
    std::filesystem::remove(old_path);
    log.clear();
    app.update_running = true;
    context.replace_file = [&](const std::string& from, const std::string& to) {
      if (!replace_file(from, to)) return false;
      if (from == program_path && to == new_path) {
        if (c.folder_in_the_way) {
          block_with_directory(program_path);
        } else {
          testing::put_file(program_path, "in the way");
        }
      }
      return true;
    };
    run();
    if (c.program.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(program_path));
    } else {
      EXPECT_EQ(testing::file_bytes(program_path), c.program);
    }
    EXPECT_EQ(testing::file_bytes(new_path), c.new_file);
    EXPECT_EQ(std::filesystem::exists(new_path), !c.new_file.empty());
    EXPECT_EQ(testing::file_bytes(old_path), old_program);
    EXPECT_THAT(
        log,
        ElementsAre("Updated to 0.4.0, restarting", "Updated exe did not start, error 5",
                    StartsWith("The previous version could not be put back, error "), c.log_line));
    EXPECT_EQ(step_aside_posts, 0);
    EXPECT_FALSE(app.update_running);
  }
}

// An update cut short between any two of its steps must leave a program to start. On Linux the
// running file keeps its path until the new file replaces it in one rename; the fault seam stops
// the update right at that rename, as a kill would, and looks at what a next start would find.
TEST_F(RunUpdateTest, OnLinuxTheProgramsPathHoldsAVersionAtEveryMoment) {
  std::string at_the_rename;
  std::string kept_aside;
  context.replace_file = [&](const std::string& from, const std::string& to) {
    if (to == program_path && from == program_path + ".new") {
      at_the_rename = testing::file_bytes(program_path);
      kept_aside = testing::file_bytes(program_path + ".old");
    }
    return replace_file(from, to);
  };
  run();
  EXPECT_EQ(at_the_rename, old_program);
  EXPECT_EQ(kept_aside, old_program);
  EXPECT_EQ(testing::file_bytes(program_path), new_program);
  EXPECT_EQ(testing::file_bytes(program_path + ".old"), old_program);
  EXPECT_THAT(statuses, ElementsAre(checking, downloading, restarting));
}

// Security software may take the new file away as it refuses to start it: the previous version
// still comes back to the program's path, whichever way it was kept.
TEST_F(RunUpdateTest, ARestartRefusedWithTheNewFileGoneBringsThePreviousVersionBack) {
  for (const SetAside how : {SetAside::keep_in_place, SetAside::move_away}) {
    SCOPED_TRACE(how == SetAside::keep_in_place ? "kept in place" : "moved away");
    put(program_path, old_program);
    log.clear();
    app.update_running = true;
    context.set_aside = how;
    context.start_program = [this](const std::string& program, const std::vector<std::string>&,
                                   std::uint32_t& error) {
      std::filesystem::remove(program);  // quarantined as it was started
      error = 225;
      return false;
    };
    const auto before = snapshot(folder.path());
    run();
    EXPECT_EQ(snapshot(folder.path()), before);  // the previous file back, no .new, .old free
    EXPECT_THAT(
        log, ElementsAre("Updated to 0.4.0, restarting", "Updated exe did not start, error 225"));
    EXPECT_EQ(statuses.back().state, "failed");
    EXPECT_FALSE(app.update_running);
  }
}

// Nothing older than this copy, nor the same version, is started, also when the program file
// already is the published one.
// A build that names keys of which none could be read (a damaged key) refuses every update
// rather than falling back to the checksum alone.
TEST_F(RunUpdateTest, ABuildWhoseKeysCouldNotBeReadRefusesEveryUpdate) {
  context.signatures_required = true;
  const auto before = snapshot(folder.path());
  run();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().state, "failed");
  EXPECT_EQ(snapshot(folder.path()), before);
  EXPECT_TRUE(started_program.empty());
}

TEST_F(RunUpdateTest, AVersionNotNewerIsNeverStartedEvenWhenItIsAlreadyInPlace) {
  put(program_path, new_program);
  for (const char* version : {"0.3.17", "0.3.9", "0.3.17-fixed"}) {
    statuses.clear();
    app.update_running = true;
    site["/download/linux/version.json"].body = manifest(version, sha256_hex(new_program));
    run();
    EXPECT_EQ(statuses.back().state, "current") << version;
  }
  EXPECT_TRUE(started_program.empty());
}

// The real process start: a download that is not a program the system can run is rolled back,
// and one that runs receives the take-over arguments.
class RunUpdateRealStartTest : public RunUpdateTest {
 protected:
  void use_real_start() {
    // Takes the place of the recording fake set in SetUp. started_program is not filled here, so
    // tests of this class cannot check it.
    context.start_program = [this](const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   std::uint32_t& error) {
      started_arguments = arguments;
      return start_process(program, arguments, false, child, error);
    };
  }
  // Waits until the started process has ended, so that its output is complete and no zombie is
  // left. With 0 nothing was started and there is nothing to wait for.
  void reap() {
    if (child != 0) ::waitpid(static_cast<pid_t>(child), nullptr, 0);
  }
  ProcessId child = 0;
};

TEST_F(RunUpdateRealStartTest, ADownloadTheSystemCannotRunIsRolledBack) {
  const std::string not_a_program(
      "\x7f"
      "ELF but not really\x01\x02",
      22);
  site["/download/linux/version.json"].body = manifest("0.4.0", sha256_hex(not_a_program));
  site["/download/linux/fernwalk"].body = not_a_program;
  use_real_start();
  const auto before = snapshot(folder.path());
  run();
  EXPECT_EQ(snapshot(folder.path()), before);
  EXPECT_EQ(statuses.back(),
            (Status{"failed",
                    "Linux did not let the new version start (error " + std::to_string(ENOEXEC) +
                        "). Its folder may not allow programs to run, or security software may be "
                        "blocking it. This version keeps running."}));
  EXPECT_EQ(step_aside_posts, 0);
}

TEST_F(RunUpdateRealStartTest, TheNewCopyStartsWithUpdatedAndThisProcessId) {
  const std::string report = folder / "arguments.txt";
  // The script writes its arguments to the report, joined by spaces and ended by a newline. The
  // single quotes keep the shell from splitting the path.
  const std::string reporter = "#!/bin/sh\necho \"$@\" > '" + report + "'\n";
  site["/download/linux/version.json"].body = manifest("0.4.0", sha256_hex(reporter));
  site["/download/linux/fernwalk"].body = reporter;
  use_real_start();
  run();
  // Must come before the report is read, since the script runs on its own and may not have written
  // it yet.
  reap();
  EXPECT_EQ(step_aside_posts, 1);
  EXPECT_EQ(testing::file_bytes(report),
            "--updated " + std::to_string(current_process_id()) + "\n");
}

// Checks how the context is wired without running an update, because its program path is that of
// the test program itself.
TEST(SystemUpdateContext, FetchesThisPlatformsFilesReplacesThisProgramAndTellsTheGivenApp) {
  AppState app;
  testing::FakeWebHost host;
  app.windows.main_web_view = &host;
  int posts = 0;
  const UpdateContext context = system_update_context(
      app, [&] { ++posts; }, {"--headless"}, true);
  EXPECT_EQ(context.own_version, program_version);
  EXPECT_EQ(context.version_path, "/download/linux/version.json");
  EXPECT_EQ(context.program_download_path, "/download/linux/fernwalk");
  EXPECT_EQ(context.program_path, current_program_path());
  EXPECT_THAT(context.extra_restart_args, ElementsAre("--headless"));
  context.send_status("checking", "now");
  // The status reaches the page through work queued on the host, so no script can be expected
  // before the queue is run.
  host.run_pending();
  EXPECT_THAT(host.scripts(),
              ElementsAre(HasSubstr(R"({"t":"update","state":"checking","detail":"now"})")));
  context.post_step_aside();
  EXPECT_EQ(posts, 1);
}

TEST(SystemUpdateContext, SaysOnceARunThatUpdatesAreNotSignedWhenNoKeyIsBuiltIn) {
  AppState app;
  std::vector<std::string> lines;
  const auto log = [&](std::string_view line) { lines.emplace_back(line); };
  note_unsigned_updates(app, {}, log);
  note_unsigned_updates(app, {}, log);
  EXPECT_THAT(
      lines,
      ElementsAre("Updates are not signed in this build: only the site's checksum is checked"));

  AppState signed_build;
  lines.clear();
  note_unsigned_updates(signed_build, built_in_update_keys(), log);
  // This build's site is the development site, whose test key it trusts.
  EXPECT_FALSE(built_in_update_keys().empty());
  EXPECT_TRUE(lines.empty());
}

// The first worker is held inside its fetch, which makes the overlap with the second start certain
// and not a matter of timing.
TEST(StartUpdateWorker, RunsAtMostOneWorkerAtATime) {
  AppState app;
  // Guards release and fetches, which the test and the worker thread share.
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int fetches = 0;

  // Only what a run that fails at the version file needs is filled in; the failing fetch keeps it
  // from reaching the download or the disk.
  UpdateContext context;
  context.own_version = "0.3.17";
  context.send_status = [](std::string_view, std::string_view) {};
  context.log = [](std::string_view) {};
  context.http_get = [&](const std::string&, std::string&, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    ++fetches;
    // Tells the test that the fetch has begun. The wait below gives up the mutex, so the test can
    // look at fetches and set release meanwhile.
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    error = "the site answered 404";
    return false;
  };

  ASSERT_TRUE(start_update_worker(app, context));
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked before sleeping, so a worker that was quicker than this line is not
    // missed.
    changed.wait(lock, [&] { return fetches == 1; });
  }
  EXPECT_FALSE(start_update_worker(app, context));  // the first one is still fetching
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  // Polls for at most 2000 times 5 ms, about 10 seconds plus overhead, so a worker that never ends
  // fails the test instead of hanging it here.
  for (int i = 0; i < 2000 && app.update_running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app.update_running);
  // release is still true, so this worker's fetch does not pause.
  EXPECT_TRUE(start_update_worker(app, context));  // finished: a new "update" may try again
  // The second worker uses this function's local variables by reference, so the test waits for it
  // before they go away.
  for (int i = 0; i < 2000 && app.update_running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One fetch each for the first and the last start; the refused one in between must not have
  // fetched.
  EXPECT_EQ(fetches, 2);
}

}  // namespace
}  // namespace fernwalk
