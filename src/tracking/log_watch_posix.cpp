#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/clock.h"
#include "tracking/log_watch.h"

namespace fernwalk {
namespace {

// Watches the log's folder, not the log: the game (and Proton) may create, replace or rename
// the file at any time, and a watch on the file itself would follow the old one.
class InotifyLogWatch final : public LogWatch {
 public:
  explicit InotifyLogWatch(const std::string& log_path) {
    const std::size_t slash = log_path.find_last_of('/');
    folder_ = slash == std::string::npos ? "." : log_path.substr(0, slash + 1);
    name_ = slash == std::string::npos ? log_path : log_path.substr(slash + 1);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  ~InotifyLogWatch() override {
    if (fd_ >= 0) close(fd_);
  }
  InotifyLogWatch(const InotifyLogWatch&) = delete;
  InotifyLogWatch& operator=(const InotifyLogWatch&) = delete;

  bool wait(std::uint32_t timeout_ms) override {
    if (!watching() && !start_watching()) {
      sleep_ms(timeout_ms);
      return false;
    }
    // Other files of the folder change too (the game's older logs, crash reports); they do not
    // end the wait.
    const std::uint64_t deadline = tick_ms() + timeout_ms;
    for (std::uint64_t now = tick_ms(); now < deadline; now = tick_ms()) {
      pollfd ready{fd_, POLLIN, 0};
      const int count = poll(&ready, 1, static_cast<int>(deadline - now));
      if (count < 0 && errno != EINTR) {
        sleep_ms(static_cast<std::uint32_t>(deadline - now));
        break;
      }
      if (count > 0 && read_events()) return true;
    }
    return false;
  }

 private:
  bool watching() const { return watch_ >= 0; }

  bool start_watching() {
    if (fd_ < 0) return false;
    watch_ = inotify_add_watch(
        fd_, folder_.c_str(),
        IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
    return watching();
  }

  // Drains what arrived; true when any of it was about the log.
  bool read_events() {
    bool about_the_log = false;
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t got = read(fd_, buffer.data(), buffer.size());
      if (got <= 0) break;
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
        inotify_event event;
        std::memcpy(&event, buffer.data() + at, sizeof event);
        const char* name = buffer.data() + at + sizeof(inotify_event);
        at += sizeof(inotify_event) + event.len;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The folder itself went away: watch again once one of that name is back, and let
          // the tracker find out what happened to the log.
          if (watching()) inotify_rm_watch(fd_, watch_);
          watch_ = -1;
          about_the_log = true;
        } else if (event.len > 0 && std::string_view(name) == name_) {
          about_the_log = true;
        }
      }
    }
    return about_the_log;
  }

  std::string folder_;
  std::string name_;
  int fd_ = -1;
  int watch_ = -1;
};

}  // namespace

std::unique_ptr<LogWatch> watch_log(const std::string& log_path) {
  return std::make_unique<InotifyLogWatch>(log_path);
}

}  // namespace fernwalk
