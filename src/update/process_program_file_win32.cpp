/*
 * Asks Windows for the image path of a process and returns it as UTF-8, or an empty string when
 * either call fails.
 */
#include <windows.h>

#include "foundation/utf16.h"
#include "update/process_program_file.h"

namespace fernwalk {

std::string process_program_file(ProcessId pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  wchar_t path[1024];
  // Goes in as the buffer's capacity in characters and comes back as the path's length without the
  // terminator.
  DWORD length = static_cast<DWORD>(std::size(path));
  const bool known = QueryFullProcessImageNameW(process, 0, path, &length) != 0;
  CloseHandle(process);
  if (!known) return {};
  const std::u16string units(path, path + length);
  return wide_to_utf8(units, InvalidUnicode::Replace);
}

}  // namespace fernwalk
