// The single-instance seam: one running copy of Fernwalk per login session, and the few
// requests through which a newly started copy talks to the running one. Each platform
// implements it (Win32: the named mutex "Local\Fernwalk.Helper", the show-request event and the
// running copy's main window; Linux: an flock'ed lock file and a Unix-domain socket in
// $XDG_RUNTIME_DIR/fernwalk/); tests hand in fakes. The newcomer's decisions are portable
// (shell/single_instance.h).
//
// The lock is held from the moment this copy owns it until the object is destroyed or the
// process ends; a copy that was ended leaves its lock free for the next owner (the abandoned
// mutex, the lock file's flock released by the kernel).
//
// Only the same user's processes may take part: a request can make the running copy exit, and
// the newcomer may end the running copy's process. So the Linux backend keeps its folder private
// to the user (mode 0700, owned by the user, refusing one that is not), answers only peers
// whose credentials (SO_PEERCRED) carry our user id, and takes the running copy's process id
// from the kernel (the socket peer's credentials), never from text the peer sends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace fernwalk {

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // ---- Both sides ----
  // Takes the lock without waiting. True when this copy owns it now; false when another copy
  // holds it (or the system refused: the newcomer then treats that as another copy).
  virtual bool try_lock() = 0;
  // Waits up to `timeout_ms` for the lock; true once this copy owns it.
  virtual bool wait_for_lock(std::uint32_t timeout_ms) = 0;

  // ---- The newcomer's side: the copy that holds the lock ----
  // The running copy can be reached: its main window exists (Win32), its socket accepts (Linux).
  // False while it is still starting or already closing.
  virtual bool running_copy_present() = 0;
  // Its version_code (major * 10000 + minor * 100 + patch); 0 when it cannot be told.
  virtual int running_copy_version_code() = 0;
  // Announces this copy's version_code and waits up to `timeout_ms` for the answer: 1 when the
  // running copy steps aside, anything else when it stays. No value when the request failed, the
  // running copy is hung or no answer came in time.
  virtual std::optional<std::intptr_t> send_newer_copy(int our_code, std::uint32_t timeout_ms) = 0;
  // Ask the running copy to exit: quietly, because this copy takes over (WM_STEP_ASIDE; copies of
  // code 300 and later), or as if the user had asked (WM_EXIT_APP; older copies know no other).
  // Nothing waits for it.
  virtual void ask_to_step_aside() = 0;
  virtual void ask_to_exit() = 0;
  // Asks the running copy to show and raise its window (the show-request event, the "show"
  // request). Nothing waits for it.
  virtual void request_show() = 0;
  // Hands the running copy this copy's right to bring a window to the front: a program the user
  // just started has it, one running in the background does not, and Windows refuses its
  // SetForegroundWindow (Win32: AllowSetForegroundWindow for its process). Where the window
  // system has no such right to hand on, nothing is done.
  virtual void let_running_copy_come_forward() {}
  // The running copy's process id; 0 when it cannot be had.
  virtual std::uint32_t running_copy_pid() = 0;
  // Ends process `pid` at once and waits up to `wait_ms` for it to be gone. False when the
  // process could not be had at all (then nothing was done); true otherwise, even when it was
  // still there after the wait.
  virtual bool end_running_copy(std::uint32_t pid, std::uint32_t wait_ms) = 0;

  // ---- The running copy's side: the owner of the lock ----
  // Starts answering later copies until the process ends, on a thread of the backend's own
  // (never the window thread, which may be the one that is hung): a show request calls
  // `show_requested`; a newer-copy announcement calls `newer_copy_requested` with the
  // newcomer's code and hands its answer back within the newcomer's 3 s; a version question is
  // answered with this program's version_code. Where the system delivers the announcement to the
  // main window itself (WM_NEWER_COPY on Win32), the window's handler answers it instead and
  // `newer_copy_requested` is never called. Call once, after the main window exists.
  virtual void serve_requests(
      std::function<void()> show_requested,
      std::function<std::intptr_t(int their_code)> newer_copy_requested) = 0;
};

}  // namespace fernwalk
