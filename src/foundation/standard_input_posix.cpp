#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/standard_input.h"

namespace fernwalk {
namespace {

class DescriptorInput : public InputSource {
 public:
  bool wait_readable(std::uint32_t timeout_ms) override {
    pollfd watch{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(timeout_ms));
    // A failed poll (other than an interruption) would fail again at once: let the read tell
    // what is wrong rather than spin here.
    return ready > 0 || (ready < 0 && errno != EINTR);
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
};

}  // namespace

std::unique_ptr<InputSource> standard_input() { return std::make_unique<DescriptorInput>(); }

}  // namespace fernwalk
