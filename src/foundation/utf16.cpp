// UTF-8 <-> UTF-16 without the help of the system, so both platforms convert alike.
#include "foundation/utf16.h"

#include <cstdint>

#include "foundation/utf8.h"

namespace fernwalk {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
    return;
  }
  // The mask keeps the pair's form for the values above U+10FFFF that round-trip reading lets
  // through; valid code points never reach above it.
  const char32_t offset = code_point - 0x10000;
  out += static_cast<char16_t>(0xD800 + ((offset >> 10) & 0x3FF));
  out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
}

// How a lead byte starts a sequence: how many continuation bytes follow, the lead's own bits,
// and the range the first continuation byte must lie in.
struct Utf8Lead {
  int continuation_count = -1;  // -1: the byte cannot start a sequence
  char32_t bits = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

// Valid UTF-8 only: the lead fixes a narrower range for the first continuation byte for a
// few leads, which rules out overlong forms, surrogates and values above U+10FFFF without
// decoding first.
Utf8Lead strict_lead(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, static_cast<char32_t>(lead & 0x1F)};
  if (lead >= 0xE0 && lead <= 0xEF) {
    Utf8Lead result{2, static_cast<char32_t>(lead & 0x0F)};
    if (lead == 0xE0) result.low = 0xA0;
    if (lead == 0xED) result.high = 0x9F;
    return result;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    Utf8Lead result{3, static_cast<char32_t>(lead & 0x07)};
    if (lead == 0xF0) result.low = 0x90;
    if (lead == 0xF4) result.high = 0x8F;
    return result;
  }
  return {};
}

// The lead's bit pattern alone, with any byte accepted after it.
Utf8Lead pattern_lead(std::uint8_t lead) {
  Utf8Lead result;
  result.low = 0x00;
  result.high = 0xFF;
  if ((lead & 0xE0) == 0xC0) {
    result.continuation_count = 1;
    result.bits = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    result.continuation_count = 2;
    result.bits = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    result.continuation_count = 3;
    result.bits = lead & 0x07;
  }
  return result;
}

}  // namespace

std::u16string utf8_to_wide(std::string_view text, InvalidUnicode invalid) {
  const bool strict = invalid == InvalidUnicode::Replace;
  std::u16string out;
  // A UTF-8 text never has fewer bytes than its UTF-16 form has units.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead_byte = static_cast<std::uint8_t>(text[i]);
    if (lead_byte < 0x80) {
      out += static_cast<char16_t>(lead_byte);
      ++i;
      continue;
    }
    Utf8Lead lead = strict ? strict_lead(lead_byte) : pattern_lead(lead_byte);
    if (lead.continuation_count < 0) {
      out += static_cast<char16_t>(replacement_character);
      ++i;
      continue;
    }
    char32_t code_point = lead.bits;
    std::size_t next = i + 1;
    bool complete = true;
    for (int k = 0; k < lead.continuation_count; ++k) {
      if (next >= text.size()) {
        complete = false;
        break;
      }
      const auto byte = static_cast<std::uint8_t>(text[next]);
      if (byte < lead.low || byte > lead.high) {
        complete = false;
        break;
      }
      code_point = (code_point << 6) | (byte & 0x3F);
      ++next;
      if (strict) {
        lead.low = 0x80;
        lead.high = 0xBF;
      }
    }
    append_utf16(out, complete ? code_point : replacement_character);
    // Replacing drops the whole ill-formed start at once; round-trip reading gives up only
    // the lead and reads the bytes after it again.
    i = complete || strict ? next : i + 1;
  }
  return out;
}

std::string wide_to_utf8(std::u16string_view text, InvalidUnicode invalid) {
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
      } else if (invalid == InvalidUnicode::Replace) {
        code_point = replacement_character;
      }
    }
    append_utf8(out, code_point);
  }
  return out;
}

}  // namespace fernwalk
