/*
 * Checks the lock that lets one copy run per folder, and the socket through which a newcomer talks
 * to the running copy. Two objects on the same folder play the two copies: the first takes the
 * lock with try_lock() and becomes reachable only with serve_requests(). A forked child takes that
 * role where a copy has to hang and be ended. The last test covers which folders are accepted and
 * with what access rights.
 */
#include "platform/posix/socket_single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;

// Polls for about five seconds at most, 500 times 10 ms, and asks once more at the end. The
// condition runs many times, so it must bear being repeated.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

class SocketSingleInstanceTest : public ::testing::Test {
 protected:
  fernwalk::testing::TempFolder temp;
  // Only a path: the folder does not exist yet, and taking the lock creates it.
  std::string folder = temp / "fernwalk";
};

TEST_F(SocketSingleInstanceTest, TheRunningCopyAnswersShowNewerAndVersion) {
  SocketSingleInstance running(317, folder);
  SocketSingleInstance newcomer(318, folder);
  ASSERT_TRUE(running.try_lock());
  EXPECT_FALSE(newcomer.try_lock());

  // Still starting: not reachable yet, but a show request is kept for it.
  EXPECT_FALSE(newcomer.running_copy_present());
  newcomer.request_show();

  // Atomic, because the handlers need not run on this thread.
  std::atomic<int> shows{0};
  std::atomic<int> announced{0};
  running.serve_requests([&] { ++shows; },
                         [&](int code) -> std::intptr_t {
                           announced = code;
                           // Answers 1 for 318 and 0 for 317, so the two announcements below get
                           // different answers. An answer of 0 also differs from no answer, which
                           // is an empty optional.
                           return code > 317 ? 1 : 0;
                         });
  // Checked without waiting: the kept request must have been delivered by the time
  // serve_requests() returns.
  EXPECT_EQ(shows.load(), 1);

  EXPECT_TRUE(newcomer.running_copy_present());
  EXPECT_EQ(newcomer.running_copy_version_code(), 317);
  EXPECT_EQ(newcomer.running_copy_pid(), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(newcomer.send_newer_copy(318, 3000), std::optional<std::intptr_t>(1));
  EXPECT_EQ(announced.load(), 318);
  EXPECT_EQ(newcomer.send_newer_copy(317, 3000), std::optional<std::intptr_t>(0));
  newcomer.ask_to_step_aside();
  // The last announcement left 317 here, so the change back to 318 proves that a new one arrived
  // with the newcomer's own code.
  EXPECT_TRUE(eventually([&] { return announced.load() == 318; }));
  newcomer.request_show();
  EXPECT_TRUE(eventually([&] { return shows.load() == 2; }));

  // The socket and the lock are this user's only.
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder + "/socket").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(SocketSingleInstanceTest, TheLockIsFreeOnceItsOwnerIsGone) {
  auto running = std::make_unique<SocketSingleInstance>(317, folder);
  ASSERT_TRUE(running->try_lock());
  running->serve_requests({}, {});
  SocketSingleInstance newcomer(318, folder);
  EXPECT_FALSE(newcomer.wait_for_lock(100));
  running.reset();
  EXPECT_FALSE(newcomer.running_copy_present());
  EXPECT_TRUE(newcomer.wait_for_lock(3000));
}

TEST_F(SocketSingleInstanceTest, AHungCopyGetsNoAnswerInTimeAndAnEndedOneLeavesItsLock) {
  // A copy in another process that takes the lock and serves, then hangs on request.
  int ready[2];
  // The pipe holds the parent back until the child has the lock and serves. Without it the
  // newcomer could take the lock first.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit or a signal, so it does not run the parent's remaining
  // tests or delete the shared temporary folder.
  if (child == 0) {
    SocketSingleInstance running(317, folder);
    if (!running.try_lock()) ::_exit(1);
    running.serve_requests({}, [](int) -> std::intptr_t {
      ::pause();  // hung
      return 0;
    });
    [[maybe_unused]] const ssize_t written = ::write(ready[1], "r", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  SocketSingleInstance newcomer(317, folder);
  EXPECT_FALSE(newcomer.try_lock());
  // The handler hangs, so the 300 ms pass without an answer.
  EXPECT_EQ(newcomer.send_newer_copy(317, 300), std::nullopt);
  // Known even while it accepts nobody: the kernel answers for the listening socket.
  const std::uint32_t pid = newcomer.running_copy_pid();
  EXPECT_EQ(pid, static_cast<std::uint32_t>(child));
  EXPECT_TRUE(newcomer.end_running_copy(pid, 3000));
  // The child had no chance to clean up, and its lock must be free all the same.
  EXPECT_TRUE(newcomer.wait_for_lock(3000));
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // Tells an end by signal from a normal exit.
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(SocketSingleInstanceTest, AFolderOfAnotherUserOrALinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), 54321, 54321), 0);
  SocketSingleInstance instance(317, folder);
  EXPECT_FALSE(instance.try_lock());

  const std::string elsewhere = temp / "elsewhere";
  const std::string link = temp / "link";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  // The target is the user's own folder with mode 0700, so the link itself is the only reason left
  // to refuse it.
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  SocketSingleInstance through_link(317, link);
  EXPECT_FALSE(through_link.try_lock());

  // Our own folder, open to others, is closed to them and used.
  const std::string open = temp / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  // chmod sets exactly these bits, whereas a mode given to mkdir is reduced by the umask.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  SocketSingleInstance ours(317, open);
  EXPECT_TRUE(ours.try_lock());
  struct stat info {};
  ASSERT_EQ(::stat(open.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace fernwalk
