// UTF-8 <-> UTF-16, for the system calls that take UTF-16 (Windows) and for files that hold it.
// One conversion, with the handling of invalid input chosen by each caller, so that two callers
// can only differ where they mean to.
#pragma once

#include <string>
#include <string_view>

namespace fernwalk {

// What a conversion does with input that is not valid UTF-8 or UTF-16.
enum class InvalidUnicode {
  // The replacement practice Unicode recommends, the same on every platform: each maximal
  // ill-formed subsequence of UTF-8 (the longest start of a valid sequence, or a single stray
  // byte) and each unpaired surrogate of UTF-16 becomes one U+FFFD, so a broken byte costs one
  // character and never the text after it. For text handed to or taken from the system.
  Replace,
  // For a file that is read and written back, which must never be "repaired" behind the
  // user's back: an unpaired surrogate becomes the 3-byte form of its own value and comes back
  // as the same unit. UTF-8 is read by its lead bytes alone (continuation bytes are not checked;
  // overlong and surrogate forms pass); only a byte that cannot start a sequence, or a lead
  // without enough bytes after it, becomes U+FFFD, consuming that one byte.
  RoundTrip,
};

std::u16string utf8_to_wide(std::string_view text, InvalidUnicode invalid);
std::string wide_to_utf8(std::u16string_view text, InvalidUnicode invalid);

#ifdef _WIN32
// UTF-8 as the wchar_t text that Windows' own functions take.
inline std::wstring utf8_to_wstring(std::string_view text) {
  const std::u16string units = utf8_to_wide(text, InvalidUnicode::Replace);
  return std::wstring(units.begin(), units.end());
}
#endif

}  // namespace fernwalk
