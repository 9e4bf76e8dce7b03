// sha256_hex with OpenSSL's one-shot EVP digest.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "update/sha256.h"

namespace fernwalk {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32] = {};
  unsigned int length = 0;
  const bool digested =
      EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1;
  // The digest runs on the update worker, which is often still ending when this copy steps aside
  // for the new one. Once OpenSSL's own clean-up at exit has run, a thread that ends no longer
  // frees its OpenSSL state, so the worker frees it here; the next digest makes it again.
  OPENSSL_thread_stop();
  if (!digested || length != sizeof digest) return std::string(64, '0');
  return lower_hex(digest, sizeof digest);
}

}  // namespace fernwalk
