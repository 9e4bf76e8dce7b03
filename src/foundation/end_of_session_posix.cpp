#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/end_of_session.h"

namespace fernwalk {
namespace {

// The signal handler's only work: the signal's number, one byte, into this pipe, which a thread
// of our own reads. A handler rather than blocking the signals and taking them with sigwait:
// libraries start threads of their own before main (the web engine's JavaScript library does),
// and a signal that reaches such a thread unblocked would end the process on the spot.
int signal_pipe[2] = {-1, -1};

// How long after a signal others still count as having come with it.
constexpr int together_ms = 50;

extern "C" void note_signal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool watch_end_of_session(std::function<void()> on_end) {
  int watched[3];
  int count = 0;
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    watched[count++] = number;
  }
  if (count == 0) return true;  // all three are ignored: nothing will ever arrive
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return false;
  try {
    std::thread([on_end = std::move(on_end)] {
      bool first = true;
      for (;;) {
        unsigned char numbers[8];
        ssize_t got = ::read(signal_pipe[0], numbers, 1);
        if (got != 1) {
          if (got < 0 && errno == EINTR) continue;
          return;
        }
        // Signals that come together (a stopped process continued) reach different threads
        // at the same moment: they are taken lowest number first, as one thread would take
        // them from the system's queue.
        pollfd more{signal_pipe[0], POLLIN, 0};
        if (::poll(&more, 1, together_ms) == 1) {
          const ssize_t extra = ::read(signal_pipe[0], numbers + 1, sizeof numbers - 1);
          if (extra > 0) got += extra;
        }
#pragma GCC diagnostic push
        // g++ 12 at -O3 sees std::sort's insertion step read past a small array (a false positive).
#pragma GCC diagnostic ignored "-Warray-bounds"
        std::sort(numbers, numbers + got);
#pragma GCC diagnostic pop
        for (ssize_t i = 0; i < got; ++i) {
          if (!first) ::_exit(128 + numbers[i]);
          first = false;
          on_end();
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(watched[i], &action, nullptr);
  }
  return true;
}

}  // namespace fernwalk
