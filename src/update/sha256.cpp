/*
 * Turns bytes into hex text, high nibble first, so the byte 0x0A becomes "0a" and keeps its zero.
 */
#include "update/sha256.h"

namespace fernwalk {

std::string lower_hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace fernwalk
