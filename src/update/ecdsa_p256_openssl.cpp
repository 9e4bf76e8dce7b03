// The ECDSA P-256 check with OpenSSL 3: the key from its point, the signature back in the DER
// form OpenSSL's verifier takes, one EVP_DigestVerify over the message.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "update/ecdsa_p256.h"

namespace fernwalk {
namespace {

struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
  void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

Owned<EVP_PKEY> key_of(const std::array<unsigned char, 65>& point) {
  Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return nullptr;
  }
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
  Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return Owned<EVP_PKEY>(key);
}

bool verify(const std::array<unsigned char, 65>& point, std::string_view message,
            const std::array<unsigned char, 64>& signature) {
  Owned<EVP_PKEY> key = key_of(point);
  if (!key) return false;  // also a point that is not on the curve
  Owned<ECDSA_SIG> numbers(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  if (!numbers || r == nullptr || s == nullptr || ECDSA_SIG_set0(numbers.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der_bytes = nullptr;
  const int der_length = i2d_ECDSA_SIG(numbers.get(), &der_bytes);
  Owned<unsigned char> der(der_bytes);
  if (der_length <= 0) return false;
  Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  return context &&
         EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), der.get(), static_cast<std::size_t>(der_length),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

bool ecdsa_p256_sha256_verify(const std::array<unsigned char, 65>& point, std::string_view message,
                              const std::array<unsigned char, 64>& signature) {
  const bool good = verify(point, message, signature);
  // Like the digest, this runs on the update worker, which may still be ending when this copy
  // steps aside: its OpenSSL state is freed here rather than at a thread exit that comes after
  // OpenSSL's own clean-up.
  OPENSSL_thread_stop();
  return good;
}

}  // namespace fernwalk
