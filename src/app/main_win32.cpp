// The Windows program: wiring only. Until the window shell exists it offers the support tool
// "Fernwalk.exe --replay FILE".
#include <windows.h>
#include <shellapi.h>

#include <array>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "tracking/replay.h"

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
      const std::u16string wide = fernwalk::utf8_to_wide(bytes);
      DWORD written = 0;
      return WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                           nullptr) != 0;
    }
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) ||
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

// Redirected handles (a pipe or a file) are inherited as they are. A GUI program started from
// a console window gets none, so it borrows the parent's console for its output.
HANDLE standard_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return handle;
  if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) {
    // ERROR_ACCESS_DENIED: already attached by the first call.
    handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
  }
  return nullptr;
}

std::vector<std::string> utf8_arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(fernwalk::wide_to_utf8(reinterpret_cast<const char16_t*>(wide[i])));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::string> arguments = utf8_arguments();
  HandleBuffer out_buffer(standard_handle(STD_OUTPUT_HANDLE));
  HandleBuffer err_buffer(standard_handle(STD_ERROR_HANDLE));
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  int code = 2;
  if (arguments.size() == 3 && arguments[1] == "--replay") {
    code = fernwalk::run_replay(arguments[2], out, err);
  } else {
    err << "usage: Fernwalk --replay FILE\n";
  }
  out.flush();
  err.flush();
  return code;
}
