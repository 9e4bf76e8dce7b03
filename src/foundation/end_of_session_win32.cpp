#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "foundation/end_of_session.h"

namespace fernwalk {
namespace {

// Set once, before the handler is installed, and never freed: the system may call the handler
// until the process has ended.
std::function<void()>* end_requested = nullptr;
std::atomic<bool> requested_once{false};

BOOL WINAPI on_console_event(DWORD event) {
  if (requested_once.exchange(true)) std::_Exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
  (*end_requested)();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns: hold it here while the orderly exit
    // runs, which ends the process itself (bounded by the exit's watchdog, or by the system's
    // own limit for these events, whichever comes first).
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

bool watch_end_of_session(std::function<void()> on_end) {
  if (end_requested != nullptr) return false;
  end_requested = new std::function<void()>(std::move(on_end));
  return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

}  // namespace fernwalk
