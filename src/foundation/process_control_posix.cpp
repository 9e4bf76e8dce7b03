// Process control on Linux: posix_spawn to start, pidfds to wait and terminate.
//
// - A pidfd names one process for good, so a pid reused while we wait can never be killed by
//   mistake; it becomes readable when the process has ended (also while it is an unreaped
//   zombie, which kill(pid, 0) would still report as alive).
// - A started program gets a clean slate: default signal handling, nothing blocked, and none of
//   our descriptors beyond the standard three (an inherited lock file or socket would keep the
//   single-instance lock of the old copy alive in the new one).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

#include "foundation/process_control.h"

extern char** environ;

namespace fernwalk {
namespace {

bool valid_other_pid(ProcessId pid) {
  // 0 and values beyond pid_t would address process groups or everything (kill semantics).
  return pid > 0 && pid <= static_cast<ProcessId>(INT_MAX) && pid != current_process_id();
}

int open_pidfd(ProcessId pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Fallback for kernels without pidfds: alive unless gone or a zombie.
bool process_alive(ProcessId pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // cannot tell: assume it still runs
  const auto close_paren = line.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= line.size()) return true;
  const char state = line[close_paren + 2];
  return state != 'Z' && state != 'X';
}

bool poll_until_gone(ProcessId pid, std::uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or the error number of the first step that failed.
  int prepare(bool share_standard_streams) {
    if (!actions_ok_ || !attributes_ok_) return ENOMEM;
    if (!share_standard_streams) {
      int error = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
      if (error == 0) {
        error = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      }
      if (error == 0) {
        error = ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
      }
      if (error != 0) return error;
    }
    if (int error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); error != 0) {
      return error;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int error = ::posix_spawnattr_setsigdefault(&attributes_, &all); error != 0) return error;
    if (int error = ::posix_spawnattr_setsigmask(&attributes_, &none); error != 0) return error;
    return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ok_ = false;
  bool attributes_ok_ = false;
};

}  // namespace

bool start_process(const std::string& program, const std::vector<std::string>& arguments,
                   bool share_standard_streams, ProcessId& pid, std::uint32_t& error) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int result = setup.prepare(share_standard_streams);
  pid_t child = 0;
  if (result == 0) {
    // glibc reports a failed exec (missing file, not executable, bad format) here as well.
    result = ::posix_spawn(&child, program.c_str(), setup.actions(), setup.attributes(),
                           argv.data(), environ);
  }
  if (result != 0) {
    error = static_cast<std::uint32_t>(result);
    return false;
  }
  pid = static_cast<ProcessId>(child);
  return true;
}

bool wait_for_process_exit(ProcessId pid, std::uint32_t timeout_ms) {
  if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX)) return true;
  const int pidfd = open_pidfd(pid);
  if (pidfd < 0) {
    if (errno == ESRCH) return true;
    return poll_until_gone(pid, timeout_ms);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watch{pidfd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
    if (ready > 0) {
      ended = true;
      break;
    }
    if (ready == 0 || errno != EINTR) break;
  }
  ::close(pidfd);
  return ended;
}

bool terminate_process(ProcessId pid) {
  if (!valid_other_pid(pid)) return false;
  const int pidfd = open_pidfd(pid);
  if (pidfd < 0) {
    if (errno == ESRCH) return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
  }
#ifdef SYS_pidfd_send_signal
  const bool sent = ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
#else
  const bool sent = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
#endif
  ::close(pidfd);
  return sent;
}

std::string current_program_path() {
  std::string buffer(512, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // The kernel marks a program file that was deleted or replaced since it started; the path
  // is still where the program lives.
  constexpr std::string_view deleted = " (deleted)";
  if (buffer.size() > deleted.size() && buffer.ends_with(deleted) &&
      ::access(buffer.c_str(), F_OK) != 0) {
    buffer.resize(buffer.size() - deleted.size());
  }
  return buffer;
}

}  // namespace fernwalk
