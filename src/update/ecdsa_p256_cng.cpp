// The ECDSA P-256 check with the system's CNG providers: SHA-256 of the message, the key
// imported from its point as a BCRYPT_ECCPUBLIC_BLOB, BCryptVerifySignature over the digest
// (CNG takes the signature as r then s, the form it arrives in here).
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>
#include <cstring>

#include "update/ecdsa_p256.h"

namespace fernwalk {
namespace {

class Provider {
 public:
  explicit Provider(LPCWSTR algorithm) {
    if (BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0) < 0) handle_ = nullptr;
  }
  ~Provider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

bool ecdsa_p256_sha256_verify(const std::array<unsigned char, 65>& point, std::string_view message,
                              const std::array<unsigned char, 64>& signature) {
  if (point[0] != 0x04 || message.size() > ULONG_MAX) return false;
  Provider sha256(BCRYPT_SHA256_ALGORITHM);
  Provider ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (sha256.get() == nullptr || ecdsa.get() == nullptr) return false;

  unsigned char digest[32] = {};
  if (BCryptHash(sha256.get(), nullptr, 0,
                 reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                 static_cast<ULONG>(message.size()), digest, sizeof digest) < 0) {
    return false;
  }

  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64] = {};
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, point.data() + 1, 64);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0) <
      0) {
    return false;
  }
  const NTSTATUS status = BCryptVerifySignature(key, nullptr, digest, sizeof digest,
                                                const_cast<PUCHAR>(signature.data()), 64, 0);
  BCryptDestroyKey(key);
  return status >= 0;
}

}  // namespace fernwalk
