// A child process that a test talks to through its standard streams: lines written to its
// input, every output line kept with the moment it arrived, standard error kept as text. Used
// for `fernwalk --headless` and the game simulator. The child is killed if the test is done
// before it is.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace fernwalk::testing {

using SteadyTime = std::chrono::steady_clock::time_point;

struct OutputLine {
  std::string text;
  SteadyTime at;
};

// The value of this process's environment variable `name`; empty when it is not set.
inline std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The environment of this process with `replace` ("NAME=value") put in and the names in
// `remove` taken out.
inline std::vector<std::string> environment_with(const std::vector<std::string>& replace,
                                                 const std::vector<std::string>& remove) {
  std::vector<std::string> result;
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    bool dropped = false;
    for (const std::string& name : remove) dropped = dropped || name_of(text) == name;
    for (const std::string& pair : replace) dropped = dropped || name_of(text) == name_of(pair);
    if (!dropped) result.emplace_back(text);
  }
  result.insert(result.end(), replace.begin(), replace.end());
  return result;
}

// A home folder of its own: Fernwalk's data and the game's files (no Proton prefix, so the game
// lives in $XDG_DATA_HOME) both end up under `home`/.local/share. The runtime folder, where the
// single instance keeps its lock, is `home`/run: copies of other tests, or of the user, are
// not in the way, and no session bus is found there.
inline std::vector<std::string> sandbox_environment(const std::string& home) {
  const std::string runtime = home + "/run";
  ::mkdir(runtime.c_str(), 0700);
  return environment_with(
      {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share", "XDG_RUNTIME_DIR=" + runtime},
      {"STEAM_COMPAT_DATA_PATH"});
}

class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, const std::vector<std::string>& environment) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = environment;
    std::vector<char*> env;
    for (std::string& entry : env_copy) env.push_back(entry.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t child = 0;
    const bool started =
        ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data()) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!started) {
      ::close(in[1]);
      ::close(out[0]);
      ::close(err[0]);
      return;
    }
    pid_ = child;
    input_ = in[1];
    reader_ = std::thread([this, out = out[0], err = err[0]] { read_output(out, err); });
  }

  ~ChildProcess() {
    close_input();
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool send_line(std::string_view line) {
    if (input_ < 0) return false;
    std::string bytes(line);
    bytes.push_back('\n');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) return false;
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  // End of input for the child.
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  void signal(int number) const {
    if (pid_ > 0 && !exit_status_) ::kill(pid_, number);
  }

  // The index of the first output line at or after `from` that `match` accepts, waiting up to
  // `timeout` for it to arrive.
  std::optional<std::size_t> wait_for_line(const std::function<bool(std::string_view)>& match,
                                           std::chrono::milliseconds timeout,
                                           std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (match(lines_[i].text)) return i;
      }
      from = lines_.size();
      if (output_closed_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
        for (std::size_t i = from; i < lines_.size(); ++i) {
          if (match(lines_[i].text)) return i;
        }
        return std::nullopt;
      }
    }
  }

  std::optional<std::size_t> wait_for_text(std::string_view part, std::chrono::milliseconds timeout,
                                           std::size_t from = 0) {
    return wait_for_line(
        [part](std::string_view line) { return line.find(part) != std::string_view::npos; },
        timeout, from);
  }

  std::vector<OutputLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t line_count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::string line(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < lines_.size() ? lines_[index].text : std::string();
  }
  std::string error_text() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

  // The exit code once the child has ended (-1 for a signal), waiting up to `timeout`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_status_ && pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_status_;
  }

 private:
  void read_output(int out, int err) {
    std::string pending_out;
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      if (::poll(fds, 2, -1) < 0) continue;
      for (pollfd& fd : fds) {
        if (fd.fd < 0 || fd.revents == 0) continue;
        char buffer[65536];
        const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
        const auto now = std::chrono::steady_clock::now();
        if (got <= 0) {
          ::close(fd.fd);
          fd.fd = -1;
          --open;
          continue;
        }
        std::lock_guard lock(mutex_);
        if (fd.fd == err) {
          errors_.append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        pending_out.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending_out.find('\n', start)) != std::string::npos;
             start = end + 1) {
          lines_.push_back({pending_out.substr(start, end - start), now});
        }
        pending_out.erase(0, start);
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    output_closed_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> exit_status_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<OutputLine> lines_;
  std::string errors_;
  bool output_closed_ = false;
};

}  // namespace fernwalk::testing
