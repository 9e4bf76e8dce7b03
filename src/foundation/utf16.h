// UTF-8 <-> UTF-16, for the system calls that take UTF-16 (Windows) and for text that arrives
// in it. Invalid input is replaced by U+FFFD, never rejected, the same way on every platform.
#pragma once

#include <string>
#include <string_view>

namespace fernwalk {

std::u16string utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::u16string_view text);

#ifdef _WIN32
// UTF-8 as the wchar_t text that Windows' own functions take.
inline std::wstring utf8_to_wstring(std::string_view text) {
  const std::u16string units = utf8_to_wide(text);
  return std::wstring(units.begin(), units.end());
}
#endif

}  // namespace fernwalk
