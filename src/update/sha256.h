// SHA-256 digests as the companion site publishes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fernwalk {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits, first byte first. When the
// system cannot compute it, the digest of 32 zero bytes' text: 64 "0" digits, which never
// matches a published checksum of a real file.
std::string sha256_hex(std::string_view bytes);

// The text form used above: each byte as two lower-case hexadecimal digits.
std::string lower_hex(const unsigned char* bytes, std::size_t count);

}  // namespace fernwalk
