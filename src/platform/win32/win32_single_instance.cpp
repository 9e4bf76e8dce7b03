/*
 * Lets a newly started copy find out whether another one runs, and then talk to it, wait for it or
 * end it. try_lock comes first, because it opens both the mutex that wait_for_lock waits on and
 * the event that request_show signals. The other requests need no lock: each looks up the running
 * copy's window anew and does nothing, or reports absence, when there is none. The copy that stays
 * calls serve_requests to hear the show event.
 */
#include "platform/win32/win32_single_instance.h"

#include <thread>
#include <utility>
#include <vector>

#include "foundation/window_messages.h"

namespace fernwalk {
namespace {

constexpr wchar_t mutex_name[] = L"Local\\Fernwalk.Helper";
constexpr wchar_t show_event_name[] = L"Local\\Fernwalk.Helper.Show";
// Must equal the class name that Win32MainWindow registers, or the running copy is not found.
constexpr wchar_t window_class[] = L"FernwalkHelper";
// In characters; a longer path makes the query fail and the version code 0.
constexpr DWORD image_path_limit = 520;

}  // namespace

int file_version_code(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return 0;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return 0;
  // Will point into `data`, which must therefore outlive it.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
      fixed == nullptr || fixed_size < sizeof(VS_FIXEDFILEINFO)) {
    return 0;
  }
  return HIWORD(fixed->dwFileVersionMS) * 10000 + LOWORD(fixed->dwFileVersionMS) * 100 +
         HIWORD(fixed->dwFileVersionLS);
}

Win32SingleInstance::~Win32SingleInstance() {
  if (mutex_ != nullptr) {
    // Closing the handle alone would leave the mutex owned by this thread, and a copy in
    // wait_for_lock would go on waiting.
    if (owned_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  // The show-request event stays: the detached waiter may still wait on it.
}

// When the mutex exists already, CreateMutexW just opens it and ignores the request for ownership.
// The handle is kept even then, for wait_for_lock.
bool Win32SingleInstance::try_lock() {
  mutex_ = CreateMutexW(nullptr, TRUE, mutex_name);
  // Read at once, because CreateEventW below sets the last error again.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  show_event_ = CreateEventW(nullptr, FALSE, FALSE, show_event_name);
  // A mutex the system refused counts as another copy's.
  owned_ = mutex_ != nullptr && !existed;
  return owned_;
}

bool Win32SingleInstance::wait_for_lock(std::uint32_t timeout_ms) {
  if (mutex_ == nullptr) return false;
  // An abandoned mutex (its copy was ended) is ours all the same.
  const DWORD result = WaitForSingleObject(mutex_, timeout_ms);
  owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  return owned_;
}

HWND Win32SingleInstance::running_window() { return FindWindowW(window_class, nullptr); }

bool Win32SingleInstance::running_copy_present() { return running_window() != nullptr; }

int Win32SingleInstance::running_copy_version_code() {
  const DWORD pid = running_copy_pid();
  if (pid == 0) return 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  wchar_t path[image_path_limit];
  // Holds the buffer's size going in and the path's length, without the terminator, coming out.
  DWORD length = image_path_limit;
  const bool named = QueryFullProcessImageNameW(process, 0, path, &length) != FALSE;
  CloseHandle(process);
  return named ? file_version_code(std::wstring(path, length)) : 0;
}

// An empty result means no window, a hung one or no answer in time; an answer of 0 is a real
// answer and is returned as such.
std::optional<std::intptr_t> Win32SingleInstance::send_newer_copy(int our_code,
                                                                  std::uint32_t timeout_ms) {
  HWND window = running_window();
  if (window == nullptr) return std::nullopt;
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(window, WM_NEWER_COPY, static_cast<WPARAM>(our_code), 0, SMTO_ABORTIFHUNG,
                          timeout_ms, &answer) == 0) {
    return std::nullopt;
  }
  return static_cast<std::intptr_t>(answer);
}

// Posted rather than sent, so this copy does not wait for the other to act.
void Win32SingleInstance::ask_to_step_aside() {
  if (HWND window = running_window()) PostMessageW(window, WM_STEP_ASIDE, 0, 0);
}

void Win32SingleInstance::ask_to_exit() {
  if (HWND window = running_window()) PostMessageW(window, WM_EXIT_APP, 0, 0);
}

void Win32SingleInstance::request_show() {
  if (show_event_ != nullptr) SetEvent(show_event_);
}

// Windows lets a background process come forward when one that has the right passes it on, so this
// belongs before request_show.
void Win32SingleInstance::let_running_copy_come_forward() {
  const std::uint32_t pid = running_copy_pid();
  if (pid != 0) AllowSetForegroundWindow(pid);
}

std::uint32_t Win32SingleInstance::running_copy_pid() {
  HWND window = running_window();
  DWORD pid = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &pid);
  return pid;
}

// TerminateProcess returns before the process is gone, hence the wait, which needs the SYNCHRONIZE
// right. True says that the process could be opened, not that it ended within `wait_ms`.
bool Win32SingleInstance::end_running_copy(std::uint32_t pid, std::uint32_t wait_ms) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return false;
  TerminateProcess(process, 0);
  WaitForSingleObject(process, wait_ms);
  CloseHandle(process);
  return true;
}

// `show` runs on the waiter's thread, not on the caller's. The thread captures the event and the
// callback but not this object, so it may outlive it. The event resets itself after each wait, so
// several requests made while `show` runs lead to one more call.
void Win32SingleInstance::serve_requests(std::function<void()> show_requested,
                                         std::function<std::intptr_t(int)>) {
  if (show_event_ == nullptr) return;
  // Waits without a time-out, so it is left to die with the process; the caller's `show`
  // does nothing once the exit has begun.
  std::thread([event = show_event_, show = std::move(show_requested)] {
    while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) show();
  }).detach();
}

}  // namespace fernwalk
