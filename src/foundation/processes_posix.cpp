// Processes on Linux: /proc to list them, posix_spawn to start one, pidfds to wait and end.
//
// - A pidfd names one process for good, so a pid reused while we wait can never be killed by
//   mistake; it becomes readable when the process has ended (also while it is an unreaped
//   zombie, which kill(pid, 0) would still report as alive).
// - A started program gets a clean slate: default signal handling, nothing blocked, and none of
//   our descriptors beyond the standard three (an inherited lock file or socket would keep the
//   single-instance lock of the old copy alive in the new one).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "foundation/processes.h"

namespace fernwalk {

namespace {

// The first `limit` bytes of a /proc file; empty when it cannot be read (the process may have
// ended since the folder was listed).
std::string read_proc_text(const std::string& path, std::size_t limit) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return {};
  std::string text(limit, '\0');
  text.resize(std::fread(text.data(), 1, limit, file.get()));
  return text;
}

bool is_process_id(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// argv[0] may be a Windows path (a Proton game: "Z:\...\TheIsleClient-Win64-Shipping.exe"),
// so both separators count. Kernel threads and zombies have no command line: their short
// name from "comm" stands in.
std::string image_name_of(const std::string& process_folder) {
  std::string argv0 = read_proc_text(process_folder + "/cmdline", 4096);
  argv0 = argv0.substr(0, argv0.find('\0'));
  const std::size_t cut = argv0.find_last_of("/\\");
  std::string name = cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
  if (!name.empty()) return name;
  name = read_proc_text(process_folder + "/comm", 64);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> processes;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  if (!proc) return processes;
  while (const dirent* entry = readdir(proc.get())) {
    if (!is_process_id(entry->d_name)) continue;
    std::string name = image_name_of(std::string("/proc/") + entry->d_name);
    if (name.empty()) continue;
    const auto pid = static_cast<ProcessId>(std::strtoul(entry->d_name, nullptr, 10));
    processes.push_back({pid, std::move(name)});
  }
  return processes;
}

std::string process_image_name(ProcessId pid) {
  if (pid == 0) return {};
  return image_name_of("/proc/" + std::to_string(pid));
}

ProcessId current_process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace fernwalk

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
  // Only a program in memory takes the variable's word: anywhere else it could point an
  // update at another file.
  if (buffer.starts_with("/memfd:")) {
    const char* file = std::getenv(program_file_variable);
    return file != nullptr ? std::string(file) : std::string();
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
