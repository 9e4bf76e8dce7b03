/*
 * Does the updater's file steps through Win32 calls, widening each UTF-8 path first. A failure is
 * reported as false, with the reason left in the thread's last-error value, so last_system_error
 * has to be read before another system call changes it.
 */
#include <windows.h>

#include "foundation/files.h"
#include "foundation/utf16.h"
#include "update/program_file.h"

namespace fernwalk {

bool write_program_file(const std::string& path, std::string_view bytes, const std::string&) {
  // Any file may run on Windows; only its content matters. No sharing while it is written.
  const HANDLE file = CreateFileW(utf8_to_wstring(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // WriteFile takes a 32-bit count, so longer input is refused before the cast could cut it.
  const bool fits = bytes.size() <= MAXDWORD;
  const bool wrote =
      fits && WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && FlushFileBuffers(file);
  // Taken before CloseHandle, which may change the last error.
  const DWORD error = wrote ? ERROR_SUCCESS : (fits ? GetLastError() : ERROR_FILE_TOO_LARGE);
  CloseHandle(file);
  if (!wrote) SetLastError(error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error);
  return wrote;
}

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(utf8_to_wstring(from).c_str(), utf8_to_wstring(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::uint32_t last_system_error() { return GetLastError(); }

}  // namespace fernwalk
