// sha256_hex with OpenSSL's one-shot EVP digest.
#include <openssl/evp.h>

#include "update/sha256.h"

namespace fernwalk {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32] = {};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != sizeof digest) {
    return std::string(64, '0');
  }
  return lower_hex(digest, sizeof digest);
}

}  // namespace fernwalk
