// The new copy's side of a restart, and the process control beneath it, with real processes
// and real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "update/take_over.h"

namespace fernwalk {
namespace {

// Starts command[0] with the rest of the list as its arguments. A failed start is recorded but
// doesn't stop the test. Each child started here stays a child of this test, so the caller has to
// end it if needed and then reap it.
ProcessId start_or_fail(const std::vector<std::string>& command, bool share = false) {
  ProcessId pid = 0;
  std::uint32_t error = 0;
  EXPECT_TRUE(start_process(command[0], {command.begin() + 1, command.end()}, share, pid, error))
      << "error " << error;
  return pid;
}

// Reaps our own child; the exit status tells how it ended.
int reap(ProcessId pid) {
  // waitpid is called without WNOHANG, so this blocks until the child has ended; a test ends a
  // long sleep before it comes here.
  int status = 0;
  ::waitpid(static_cast<pid_t>(pid), &status, 0);
  return status;
}

TEST(TakeOverFrom, EndsACopyThatDoesNotExitWithinTheGraceTime) {
  // The sleep of 60 s far outlasts the grace of 200 passed below, so only being ended explains an
  // early exit.
  const ProcessId stubborn = start_or_fail({"/bin/sleep", "60"});
  ASSERT_NE(stubborn, 0u);
  take_over_from(stubborn, {200, 3000});
  // A limit of 0 only asks, without waiting. The child has ended but isn't reaped yet, a state in
  // which kill(pid, 0) still succeeds, so the wait has to count such a process as exited. It also
  // has to leave the status for reap below.
  EXPECT_TRUE(wait_for_process_exit(stubborn, 0));
  const int status = reap(stubborn);
  // True only for a death by signal; a sleep that ran its full time would have exited normally.
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(TakeOverFrom, WaitsForACopyThatExitsByItself) {
  // 0.2 s is well inside the grace of 30000, so the copy is gone before anything would end it.
  const ProcessId polite = start_or_fail({"/bin/sleep", "0.2"});
  take_over_from(polite, {30000, 3000});
  EXPECT_TRUE(wait_for_process_exit(polite, 0));
  const int status = reap(polite);
  EXPECT_TRUE(WIFEXITED(status));  // it was not killed
}

TEST(TakeOverFrom, ReturnsAtOnceForNoSuchProcessAndNeverEndsItself) {
  // Reaped before use, so the id no longer belongs even to an ended child; the tests above cover a
  // child that is ended but not reaped.
  const ProcessId gone = start_or_fail({"/bin/true"});
  reap(gone);
  EXPECT_TRUE(wait_for_process_exit(gone, 0));
  take_over_from(gone);                  // would wait 8 s if it thought it still ran
  take_over_from(current_process_id());  // we are still here
  EXPECT_FALSE(terminate_process(current_process_id()));
  // On POSIX, kill with id 0 signals the caller's whole process group, which would include this
  // test, so 0 must be refused before any signal is sent.
  EXPECT_FALSE(terminate_process(0));
}

TEST(IsCopyOfFernwalk, ByItsProgramFileOrItsImageName) {
  // The third argument below is this program's own path, /opt/fw/fernwalk. Names count as a whole:
  // "my-fernwalk" only ends in the name and "fernwalk2" only begins with it, so neither is a copy.
  // After the own path, ".old", ".old-3" and ".new" are accepted but ".older" isn't. An empty
  // program file leaves only the image name to judge by.
  const struct {
    const char* image_name;
    const char* program_file;
    bool copy;
  } cases[] = {
      {"fernwalk", "/opt/fw/fernwalk", true},
      {"sleep", "/opt/fw/fernwalk", true},      // this program's file, whatever argv[0]
      {"sleep", "/opt/fw/fernwalk.old", true},  // set aside by an update
      {"sleep", "/opt/fw/fernwalk.old-3", true},
      {"sleep", "/opt/fw/fernwalk.new", true},
      {"FERNWALK.EXE", "C:\\Games\\Fernwalk.exe", true},  // Fernwalk's own name
      {"my-fernwalk", "/opt/fw/my-fernwalk", false},
      {"sleep", "/usr/bin/sleep", false},
      {"sleep", "", false},
      {"fernwalk2", "/opt/fw/fernwalk.older", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_copy_of_fernwalk(c.image_name, c.program_file, "/opt/fw/fernwalk"), c.copy)
        << c.image_name << " " << c.program_file;
  }
  // This program under a name of the player's choosing.
  EXPECT_TRUE(is_copy_of_fernwalk("fw-beta", "/tmp/x/fw-beta", "/home/p/fw-beta"));
}

// "--updated PID" with the id of some other process: it is neither waited for nor ended.
TEST(TakeOverFromCopy, EndsOnlyACopyOfFernwalk) {
  testing::TempFolder folder;
  const std::string own = folder / "fernwalk";
  const ProcessId other = start_or_fail({"/bin/sleep", "60"});
  // The returned line is the only account of what was done, so the tests compare it in full, with
  // the process id and the image name.
  const std::string line = take_over_from_copy(other, own, {200, 3000});
  EXPECT_EQ(line, "The replaced copy's process " + std::to_string(other) +
                      " (sleep) is not Fernwalk; left alone");
  EXPECT_FALSE(wait_for_process_exit(other, 0));  // still running
  // Ended here because reap would otherwise block for the rest of the 60 s.
  terminate_process(other);
  reap(other);

  // A stubborn copy: the sleep program under this program's own path.
  std::filesystem::copy_file("/bin/sleep", own);
  // copy_file carries over the permission bits, so the file can be run. Its process now has `own`
  // as its program file, which makes it a copy of this program although it's only a sleep.
  const ProcessId copy = start_or_fail({own, "60"});
  EXPECT_EQ(take_over_from_copy(copy, own, {200, 3000}),
            "The replaced copy, process " + std::to_string(copy) +
                " (fernwalk), did not end in time and was ended");
  EXPECT_TRUE(WIFSIGNALED(reap(copy)));
}

TEST(WaitForProcessExit, TimesOutForAProcessThatRuns) {
  const ProcessId running = start_or_fail({"/bin/sleep", "60"});
  EXPECT_FALSE(wait_for_process_exit(running, 50));
  EXPECT_TRUE(terminate_process(running));
  // A signal takes effect some time after terminate_process returns, so this wait gets 3000 where
  // a limit of 0 might still find the process running.
  EXPECT_TRUE(wait_for_process_exit(running, 3000));
  reap(running);
}

TEST(StartProcess, PassesOnlyTheStandardStreamsAndThoseOnlyWhenAsked) {
  testing::TempFolder folder;
  const std::string leaked = folder / "lock-file-of-the-old-copy";
  // Without the close-on-exec flag this descriptor would pass through exec into the child, so
  // start_process itself has to keep it out.
  const int fd = ::open(leaked.c_str(), O_WRONLY | O_CREAT, 0644);  // no O_CLOEXEC on purpose
  ASSERT_GE(fd, 0);
  const std::string report = folder / "fds.txt";
  const std::string shared_report = folder / "fds-shared.txt";
  // $$ is the shell's own process id, so the shell lists the descriptors it was started with. The
  // "sh" after the script in the calls below fills $0, which makes the report path $1.
  const std::string script = "ls -l /proc/$$/fd > \"$1\"";

  // Our standard input becomes a file of its own, so that sharing it is visible.
  const std::string input = folder / "script-input";
  std::ofstream(input) << "{}\n";
  // Keeps the real standard input, to be put back once both children have run.
  const int saved_stdin = ::dup(0);
  // Close-on-exec belongs to this descriptor only: the copy that dup2 puts on 0 doesn't have the
  // flag, so a child can inherit it.
  const int input_fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input_fd, 0);
  ::dup2(input_fd, 0);
  ::close(input_fd);

  // reap returns after the shell has exited, so each report is complete before it's read.
  reap(start_or_fail({"/bin/sh", "-c", script, "sh", report}, false));
  reap(start_or_fail({"/bin/sh", "-c", script, "sh", shared_report}, true));
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  ::close(fd);

  for (const std::string& path : {report, shared_report}) {
    const std::string listing = testing::file_bytes(path);
    EXPECT_EQ(listing.find("lock-file-of-the-old-copy"), std::string::npos) << listing;
  }
  // ls -l shows a descriptor as "0 -> target". The space in front keeps descriptor 10 from
  // matching.
  EXPECT_NE(testing::file_bytes(report).find(" 0 -> /dev/null"), std::string::npos)
      << testing::file_bytes(report);
  EXPECT_NE(testing::file_bytes(shared_report).find(" 0 -> " + input), std::string::npos)
      << testing::file_bytes(shared_report);
}

// A missing program shows up only when exec is tried, so that failure has to come back to the
// caller as false together with the errno value.
TEST(StartProcess, ReportsAProgramThatCannotRun) {
  ProcessId pid = 0;
  std::uint32_t error = 0;
  EXPECT_FALSE(start_process("/nonexistent/fernwalk", {}, false, pid, error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT));
}

TEST(CurrentProgramPath, IsThisTestProgram) {
  const std::string path = current_program_path();
  // The name the build gives this test's executable; renaming the target means changing it here
  // too.
  EXPECT_EQ(std::filesystem::path(path).filename(), "unit_update_take_over_posix_test");
}

TEST(DeleteLeftoverCopies, DeletesEveryOldCopyOfThisProgramAndNothingElse) {
  testing::TempFolder folder;
  // What these names share is the program's file name followed directly by ".old", with anything
  // or nothing after it and case respected. So "fernwalk.older" goes, while "fernwalk.ol",
  // "Fernwalk.old" and "xfernwalk.old" stay.
  const std::set<std::string> deleted = {"fernwalk.old", "fernwalk.old-1", "fernwalk.old-19",
                                         "fernwalk.old.bak", "fernwalk.older"};
  const std::set<std::string> kept = {"fernwalk",   "fernwalk.new", "fernwalk-2.old",
                                      "other.old",  "Fernwalk.old", "xfernwalk.old",
                                      "fernwalk.ol"};
  for (const auto& names : {deleted, kept}) {
    for (const std::string& name : names) std::ofstream(folder / name) << name;
  }
  std::filesystem::create_directories(folder / "fernwalk.old-2/inside");  // folders are left

  delete_leftover_copies(folder / "fernwalk");

  std::set<std::string> remaining;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    remaining.insert(entry.path().filename().string());
  }
  std::set<std::string> expected = kept;
  expected.insert("fernwalk.old-2");
  // Comparing whole sets catches both a leftover that survived and a file that should have been
  // kept.
  EXPECT_EQ(remaining, expected);
}

}  // namespace
}  // namespace fernwalk
