#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <utility>

#include "foundation/end_of_session.h"

namespace fernwalk {

bool watch_end_of_session(std::function<void()> on_end) {
  sigset_t watched;
  sigemptyset(&watched);
  bool any = false;
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&watched, number);
    any = true;
  }
  if (!any) return true;  // all three are ignored: nothing will ever arrive
  sigset_t previous;
  if (::pthread_sigmask(SIG_BLOCK, &watched, &previous) != 0) return false;
  try {
    std::thread([watched, on_end = std::move(on_end)] {
      bool first = true;
      for (;;) {
        int number = 0;
        if (::sigwait(&watched, &number) != 0) continue;
        if (!first) ::_exit(128 + number);
        first = false;
        on_end();
      }
    }).detach();
  } catch (const std::system_error&) {
    // Blocked with no one to take them, the signals would be lost: leave them as they were.
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  return true;
}

}  // namespace fernwalk
