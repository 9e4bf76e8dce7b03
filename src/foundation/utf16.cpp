// UTF-8 <-> UTF-16 without the help of the system, so both platforms convert alike.
//
// Invalid input is never rejected: every maximal ill-formed subsequence of UTF-8 (the longest
// start of a valid sequence, or a single stray byte) becomes one U+FFFD, and every unpaired
// surrogate of UTF-16 becomes U+FFFD as well. That is the replacement practice Unicode
// recommends, so a broken byte costs one character and never the text after it.
#include <cstdint>

#include "foundation/utf16.h"
#include "foundation/utf8.h"

namespace fernwalk {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
    return;
  }
  const char32_t offset = code_point - 0x10000;
  out += static_cast<char16_t>(0xD800 + (offset >> 10));
  out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
}

}  // namespace

std::u16string utf8_to_wide(std::string_view text) {
  std::u16string out;
  // A UTF-8 text never has fewer bytes than its UTF-16 form has units.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // The lead byte fixes how many continuation bytes follow and, for a few leads, a narrower
    // range for the first of them: that rules out overlong forms, surrogates and values above
    // U+10FFFF without decoding first.
    int continuation_count = 0;
    char32_t code_point = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation_count = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation_count = 2;
      code_point = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation_count = 3;
      code_point = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += static_cast<char16_t>(replacement_character);
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    bool complete = true;
    for (int k = 0; k < continuation_count; ++k) {
      if (next >= text.size()) {
        complete = false;
        break;
      }
      const auto byte = static_cast<std::uint8_t>(text[next]);
      if (byte < low || byte > high) {
        complete = false;
        break;
      }
      code_point = (code_point << 6) | (byte & 0x3F);
      ++next;
      low = 0x80;
      high = 0xBF;
    }
    append_utf16(out, complete ? code_point : replacement_character);
    i = next;
  }
  return out;
}

std::string wide_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t code_point = unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const bool paired =
          unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (paired) {
        code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                     (static_cast<char32_t>(text[i + 1]) - 0xDC00);
        ++i;
      } else {
        code_point = replacement_character;
      }
    }
    append_utf8(out, code_point);
  }
  return out;
}

}  // namespace fernwalk
