// The system's ECDSA P-256 signature check (OpenSSL on Linux, CNG on Windows): the one piece of
// a signed update that is cryptography, left to the platform's library.
#pragma once

#include <array>
#include <string_view>

namespace fernwalk {

// True when `signature` (r then s, 32 big-endian bytes each) is a valid ECDSA signature with
// SHA-256 of `message` by the public key `point` (uncompressed: 0x04, X, Y). False for every
// other outcome, a point that is not on the curve and a library that cannot check included.
bool ecdsa_p256_sha256_verify(const std::array<unsigned char, 65>& point, std::string_view message,
                              const std::array<unsigned char, 64>& signature);

}  // namespace fernwalk
