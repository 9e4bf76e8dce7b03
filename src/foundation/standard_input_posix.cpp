#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/standard_input.h"

namespace fernwalk {
namespace {

class DescriptorInput : public InputSource {
 public:
  // A pipe of our own wakes a waiting reader. Without one (no descriptors left) a wait ends
  // only by input or time, as the caller's time limit allows.
  DescriptorInput() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~DescriptorInput() override {
    for (const int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  DescriptorInput(const DescriptorInput&) = delete;
  DescriptorInput& operator=(const DescriptorInput&) = delete;

  bool wait_readable(std::uint32_t timeout_ms) override {
    pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(watch, wake_[0] >= 0 ? 2 : 1,
                             timeout_ms == wait_forever ? -1 : static_cast<int>(timeout_ms));
    if (ready > 0 && (watch[1].revents & POLLIN) != 0) {
      char drained[64];
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
      return false;
    }
    // A failed poll (other than an interruption) would fail again at once: let the read tell
    // what is wrong rather than spin here.
    return ready > 0 || (ready < 0 && errno != EINTR);
  }

  void interrupt() override {
    // A full pipe already holds a wake-up.
    if (wake_[1] >= 0) (void)!::write(wake_[1], "", 1);
  }

  bool read_byte(char& byte) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
      if (got == 1) return true;
      if (got == 0) return false;
      if (errno == EINTR) continue;
      // Input shared with a program that made it non-blocking: wait for the byte instead.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd watch{STDIN_FILENO, POLLIN, 0};
        if (::poll(&watch, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return false;
    }
  }

 private:
  int wake_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<InputSource> standard_input() { return std::make_unique<DescriptorInput>(); }

}  // namespace fernwalk
