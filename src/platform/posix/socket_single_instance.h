// The single-instance seam on Linux: an flock'ed lock file and a Unix-domain socket in a folder
// of the user's own, $XDG_RUNTIME_DIR/fernwalk (or /tmp/fernwalk-UID when there is no runtime
// folder). The lock is the kernel's, so a copy that was ended leaves it free. The running copy
// answers one request per connection, one line each way:
//   "show"          -> "1"            show and raise the window
//   "newer CODE"    -> "1" or "0"     a newer copy announces itself; 1: the running copy steps
//   aside "version"       -> its version_code
// Only connections from the same user are served. A show request that finds no running copy
// to answer it (still starting) is kept as a file and served once the running copy serves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "foundation/program_info.h"
#include "platform/single_instance.h"

namespace fernwalk {

// $XDG_RUNTIME_DIR/fernwalk, or /tmp/fernwalk-UID without a runtime folder.
std::string single_instance_folder();

// Creates `folder` (mode 0700) when missing. False, with `error`, when it is not a folder (a
// link, a file), belongs to another user, or cannot be made; a folder of ours that others may
// enter is closed to them.
bool prepare_private_folder(const std::string& folder, std::string& error);

class SocketSingleInstance : public SingleInstance {
 public:
  // `own_version_code` is what this copy answers to "version" and announces when it asks an
  // older copy to make way.
  explicit SocketSingleInstance(int own_version_code,
                                std::string folder = single_instance_folder());
  ~SocketSingleInstance() override;
  SocketSingleInstance(const SocketSingleInstance&) = delete;
  SocketSingleInstance& operator=(const SocketSingleInstance&) = delete;

  bool try_lock() override;
  bool wait_for_lock(std::uint32_t timeout_ms) override;

  bool running_copy_present() override;
  int running_copy_version_code() override;
  std::optional<std::intptr_t> send_newer_copy(int our_code, std::uint32_t timeout_ms) override;
  // Both announce this copy as a newer one ("newer CODE"), which every Linux copy answers by
  // stepping aside quietly; there are no Linux copies old enough to need an exit request.
  void ask_to_step_aside() override;
  void ask_to_exit() override;
  void request_show() override;
  // From the socket's peer credentials; 0 when it cannot be reached or belongs to another user.
  std::uint32_t running_copy_pid() override;
  bool end_running_copy(std::uint32_t pid, std::uint32_t wait_ms) override;

  // Serves on a thread of its own until this object is destroyed.
  void serve_requests(std::function<void()> show_requested,
                      std::function<std::intptr_t(int their_code)> newer_copy_requested) override;

 private:
  struct Reply {
    std::string text;
    std::uint32_t pid = 0;
  };
  // Sends `line`; with `want_reply`, waits up to `timeout_ms` for the answer line.
  std::optional<Reply> request(const std::string& line, std::uint32_t timeout_ms, bool want_reply);
  bool folder_ready();
  void serve_loop(std::function<void()> show_requested,
                  std::function<std::intptr_t(int)> newer_copy_requested);

  int own_code_;
  std::string folder_;
  std::string lock_path_;
  std::string socket_path_;
  std::string show_request_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread server_;
};

}  // namespace fernwalk
