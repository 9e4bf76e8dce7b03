#include <windows.h>
#include <tlhelp32.h>

#include "foundation/files.h"
#include "foundation/processes.h"

namespace fernwalk {

std::vector<std::string> running_process_image_names() {
  std::vector<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    names.push_back(wide_to_utf8(reinterpret_cast<const char16_t*>(entry.szExeFile)));
  }
  CloseHandle(snapshot);
  return names;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace fernwalk
