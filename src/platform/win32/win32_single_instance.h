// The single-instance seam on Win32: the named mutex "Local\Fernwalk.Helper" (per logon
// session), the auto-reset show-request event "Local\Fernwalk.Helper.Show", and the running
// copy's main window found by its class "FernwalkHelper", whose process tells its version
// through its file's version resource. Announcements (WM_NEWER_COPY) go to that window, which
// answers them itself. The mutex is owned by the thread that took it (the window thread) and is
// released when this object goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "platform/single_instance.h"

namespace fernwalk {

class Win32SingleInstance : public SingleInstance {
 public:
  Win32SingleInstance() = default;
  ~Win32SingleInstance() override;
  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  bool try_lock() override;
  bool wait_for_lock(std::uint32_t timeout_ms) override;
  bool running_copy_present() override;
  int running_copy_version_code() override;
  std::optional<std::intptr_t> send_newer_copy(int our_code, std::uint32_t timeout_ms) override;
  void ask_to_step_aside() override;
  void ask_to_exit() override;
  void request_show() override;
  void let_running_copy_come_forward() override;
  std::uint32_t running_copy_pid() override;
  bool end_running_copy(std::uint32_t pid, std::uint32_t wait_ms) override;
  // Starts the show-request waiter; announcements reach the main window directly.
  void serve_requests(std::function<void()> show_requested,
                      std::function<std::intptr_t(int their_code)> newer_copy_requested) override;

 private:
  HWND running_window();

  HANDLE mutex_ = nullptr;
  HANDLE show_event_ = nullptr;
  bool owned_ = false;
};

// The version_code of the program file at `path` from its version resource (major * 10000 +
// minor * 100 + patch of the fixed file version); 0 when it has none or cannot be read.
int file_version_code(const std::wstring& path);

}  // namespace fernwalk
