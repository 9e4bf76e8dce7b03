// sha256_hex with the system's CNG provider: one-shot BCryptHash.
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>

#include "update/sha256.h"

namespace fernwalk {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (bytes.size() <= ULONG_MAX &&
      BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0) {
    const NTSTATUS status =
        BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                   static_cast<ULONG>(bytes.size()), digest, sizeof digest);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (status < 0) return std::string(64, '0');
  }
  return lower_hex(digest, sizeof digest);
}

}  // namespace fernwalk
