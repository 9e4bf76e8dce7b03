#include <windows.h>

#include <string>

#include "foundation/thread_name.h"
#include "foundation/utf16.h"

namespace fernwalk {

void name_this_thread(const char* name) {
  // SetThreadDescription exists from Windows 10 1607 on; looked up so older systems still start.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  set_description(GetCurrentThread(), utf8_to_wstring(std::string(name).substr(0, 15)).c_str());
}

}  // namespace fernwalk
