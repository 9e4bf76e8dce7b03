/*
 * Splits the process's wide command line into arguments and converts each to UTF-8; bad UTF-16 is
 * replaced, and a failed split gives an empty list.
 */
#include "platform/win32/win32_program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "foundation/utf16.h"

namespace fernwalk {

std::vector<std::string> program_arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(
        wide_to_utf8(reinterpret_cast<const char16_t*>(wide[i]), InvalidUnicode::Replace));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace fernwalk
