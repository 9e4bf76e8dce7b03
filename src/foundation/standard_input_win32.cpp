#include <windows.h>

#include <algorithm>
#include <atomic>

#include "foundation/standard_input.h"

namespace fernwalk {
namespace {

// Standard input read straight from its handle rather than through the C runtime: a read that
// waits there holds the stream's lock, and the runtime's flushing of every stream at exit would
// wait for that lock; its text mode would also drop the CR of a CR LF, which the Linux program
// keeps.
class HandleInput : public InputSource {
 public:
  explicit HandleInput(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle),
        pipe_(handle_ != nullptr && GetFileType(handle_) == FILE_TYPE_PIPE) {}

  // Only a pipe can be asked how much it holds, and there is no waiting for it with a time
  // limit: it is looked at in growing steps of at most 16 ms. A console, a file or nothing at
  // all: the read decides.
  bool wait_readable(std::uint32_t timeout_ms) override {
    if (!pipe_) return true;
    const ULONGLONG deadline = timeout_ms == wait_forever ? ~0ULL : GetTickCount64() + timeout_ms;
    DWORD step = 1;
    for (;;) {
      if (interrupted_.exchange(false)) return false;
      DWORD available = 0;
      // A pipe whose writer has gone fails here: the end of input, which the read reports.
      if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
        return true;
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return false;
      Sleep(static_cast<DWORD>(std::min<ULONGLONG>(step, deadline - now)));
      step = std::min<DWORD>(step * 2, 16);
    }
  }

  void interrupt() override { interrupted_ = true; }

  // The end of input: a pipe whose writer has gone, or Ctrl+Z on a console.
  bool read_byte(char& byte) override {
    DWORD got = 0;
    return handle_ != nullptr && ReadFile(handle_, &byte, 1, &got, nullptr) && got == 1;
  }

 private:
  HANDLE handle_;
  bool pipe_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace

std::unique_ptr<InputSource> standard_input() {
  return std::make_unique<HandleInput>(GetStdHandle(STD_INPUT_HANDLE));
}

}  // namespace fernwalk
