#include "platform/win32/win32_console_streams.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>
#include <streambuf>
#include <string>
#include <string_view>

#include "foundation/utf16.h"

namespace fernwalk {
namespace {

// An output stream over a standard handle that writes exactly the bytes it is given: a GUI
// program has no C runtime console set up, and the runtime's text mode would turn LF into
// CR LF, while the replay output must match the Linux program's byte for byte. A console gets
// the text as UTF-16 so that it shows non-ASCII characters whatever its code page is.
class HandleBuffer : public std::streambuf {
 public:
  explicit HandleBuffer(HANDLE handle) : handle_(handle) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && GetConsoleMode(handle_, &mode) != 0;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  HandleBuffer(const HandleBuffer&) = delete;
  HandleBuffer& operator=(const HandleBuffer&) = delete;
  ~HandleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (!flush_buffer(false)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return flush_buffer(true) ? 0 : -1; }

 private:
  // Writes what is buffered. A console write stops before a UTF-8 sequence that is not yet
  // complete (unless this is the final flush), and keeps it for the next round.
  bool flush_buffer(bool final) {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    std::size_t ready = pending;
    if (console_ && !final) ready = complete_utf8_prefix(pbase(), pending);
    const bool ok = handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE ||
                    write(std::string_view(pbase(), ready));
    std::copy(pbase() + ready, pptr(), buffer_.data());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    pbump(static_cast<int>(pending - ready));
    return ok;
  }

  static std::size_t complete_utf8_prefix(const char* bytes, std::size_t count) {
    // Step back over at most three continuation bytes to the last lead byte.
    std::size_t start = count;
    while (start > 0 && count - start < 4 &&
           (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) {
      --start;
    }
    if (start == 0) return count;
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return count - (start - 1) >= needed ? count : start - 1;
  }

  bool write(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (console_) {
      const std::u16string wide = utf8_to_wide(bytes, InvalidUnicode::Replace);
      DWORD written = 0;
      return WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                           nullptr) != 0;
    }
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0) {
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

  HANDLE handle_;
  bool console_ = false;
  std::array<char, 64 * 1024> buffer_{};
};

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool attach_parent_console() {
  // ERROR_ACCESS_DENIED: attached already (by an earlier call).
  return AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return valid(handle) && GetConsoleMode(handle, &mode) != 0;
}

// Redirected handles (a pipe or a file) are inherited as they are. A GUI program started from
// a console window gets none, so it borrows the parent's console for its output.
HANDLE standard_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (valid(handle)) return handle;
  if (attach_parent_console()) {
    handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
  }
  return nullptr;
}

// The headless program's input: the inherited handle, else the parent's console. The console
// becomes the process's standard input (which the program reads, foundation/standard_input.h),
// so a copy restarted after an update is handed it too.
void connect_headless_input() {
  if (valid(GetStdHandle(STD_INPUT_HANDLE)) || !attach_parent_console()) return;
  HANDLE handle =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) SetStdHandle(STD_INPUT_HANDLE, handle);
}

// The headless program writes through the C runtime's stdout and stderr. The runtime connects
// them to inherited handles when it starts; without one they are opened on the parent's console
// (and that becomes the standard handle, for a restarted copy). Always binary: the bridge's lines
// end in LF alone, byte for byte as on Linux.
void connect_headless_output(std::FILE* stream, DWORD which) {
  if (!valid(GetStdHandle(which)) && attach_parent_console() &&
      std::freopen("CONOUT$", "wb", stream) != nullptr) {
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
  }
  if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace

struct ConsoleOutput::Buffers {
  HandleBuffer out{standard_handle(STD_OUTPUT_HANDLE)};
  HandleBuffer err{standard_handle(STD_ERROR_HANDLE)};
};

ConsoleOutput::ConsoleOutput()
    : buffers_(std::make_unique<Buffers>()),
      out_(std::make_unique<std::ostream>(&buffers_->out)),
      err_(std::make_unique<std::ostream>(&buffers_->err)) {}

ConsoleOutput::~ConsoleOutput() {
  out_->flush();
  err_->flush();
}

HeadlessStandardStreams::HeadlessStandardStreams() {
  connect_headless_input();
  connect_headless_output(stdout, STD_OUTPUT_HANDLE);
  connect_headless_output(stderr, STD_ERROR_HANDLE);
  // The console's output code page while the program writes UTF-8 to it, put back afterwards
  // (the console belongs to the shell that started Fernwalk).
  if (!is_console(GetStdHandle(STD_OUTPUT_HANDLE)) && !is_console(GetStdHandle(STD_ERROR_HANDLE))) {
    return;
  }
  previous_code_page_ = GetConsoleOutputCP();
  if (previous_code_page_ != 0 && previous_code_page_ != CP_UTF8 && !SetConsoleOutputCP(CP_UTF8)) {
    previous_code_page_ = 0;
  }
}

HeadlessStandardStreams::~HeadlessStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (previous_code_page_ != 0 && previous_code_page_ != CP_UTF8) {
    SetConsoleOutputCP(previous_code_page_);
  }
}

}  // namespace fernwalk
