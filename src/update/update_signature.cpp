/*
 * Turns base64 texts into P-256 public keys and raw signatures, and checks a signature over a
 * version and checksum against a list of keys. Keys and signatures both pass through decode_base64
 * first; then a key is compared with a fixed DER prefix, while a signature is walked INTEGER by
 * INTEGER. Parsing is strict, so a text with anything extra or missing is refused rather than
 * repaired. The curve arithmetic itself is left to ecdsa_p256_sha256_verify. The only lasting
 * state is the built-in key list, filled on first use.
 */
#include "update/update_signature.h"

#include <algorithm>
#include <cstring>

#include "foundation/build_config.h"
#include "update/ecdsa_p256.h"

namespace fernwalk {
namespace {

// DER of SubjectPublicKeyInfo { id-ecPublicKey, prime256v1 } up to the BIT STRING's contents:
// every P-256 key in that form starts with exactly these bytes, then its 65-byte point.
constexpr unsigned char p256_key_prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

// Gives -1 for "=" as well, so padding that decode_base64 has not accepted by position fails like
// a foreign character.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One DER INTEGER at `at`, positive and at most 32 bytes of value, into 32 bytes big-endian.
bool read_der_integer(std::string_view der, std::size_t& at, unsigned char* out) {
  if (at + 2 > der.size() || static_cast<unsigned char>(der[at]) != 0x02) return false;
  const std::size_t length = static_cast<unsigned char>(der[at + 1]);
  at += 2;
  // 33 bytes are allowed because a 32-byte value with its top bit set needs a leading zero to stay
  // positive. Long-form lengths (0x80 and up) fail here too.
  if (length == 0 || length > 33 || at + length > der.size()) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data() + at);
  if (bytes[0] & 0x80) return false;                                    // negative
  // 00 7F is refused because 7F alone means the same, while 00 80 passes, since 80 alone would be
  // negative.
  if (length > 1 && bytes[0] == 0 && !(bytes[1] & 0x80)) return false;  // not the shortest form
  std::size_t skip = 0;
  if (length == 33) {
    if (bytes[0] != 0) return false;  // 2^256 or more
    skip = 1;
  }
  const std::size_t value_length = length - skip;
  std::memset(out, 0, 32);
  // Right-aligns the value over the zeros: the two bytes 01 02 land in out[30] and out[31].
  std::memcpy(out + (32 - value_length), bytes + skip, value_length);
  at += length;
  return true;
}

}  // namespace

// Empty text decodes to an empty string, not to nullopt, so callers must check the size
// themselves.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at + i];
      if (c == '=' && last && i >= 2) {
        values[i] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // "=" only at the very end
      values[i] = base64_value(c);
      if (values[i] < 0) return std::nullopt;
    }
    // "TQ==" gives 19 and 16, so group is 0x4D0000 and only the byte 0x4D is kept. "TR==" would
    // give the same byte, but its 17 leaves a low bit set and is refused below.
    const unsigned group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    bytes.push_back(static_cast<char>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(group & 0xFF));
    // Bits that the padding drops must be zero, so each byte string has one text.
    if ((padding == 1 && (values[2] & 0x03)) || (padding == 2 && (values[1] & 0x0F))) {
      return std::nullopt;
    }
  }
  return bytes;
}

std::optional<UpdateKey> parse_update_key(std::string_view base64_key) {
  const std::optional<std::string> der = decode_base64(base64_key);
  // The exact size, 26 + 65 = 91 bytes, also keeps the memcmp and memcpy below within the decoded
  // bytes.
  if (!der || der->size() != sizeof p256_key_prefix + 65) return std::nullopt;
  if (std::memcmp(der->data(), p256_key_prefix, sizeof p256_key_prefix) != 0) return std::nullopt;
  UpdateKey key;
  std::memcpy(key.point.data(), der->data() + sizeof p256_key_prefix, key.point.size());
  if (key.point[0] != 0x04) return std::nullopt;
  return key;
}

std::vector<UpdateKey> parse_update_keys(std::string_view list, int& bad) {
  bad = 0;
  std::vector<UpdateKey> keys;
  std::string entry;
  auto finish_entry = [&] {
    // Doubled or trailing separators make empty entries, which count neither as keys nor as bad.
    if (entry.empty()) return;
    if (std::optional<UpdateKey> key = parse_update_key(entry)) {
      keys.push_back(*key);
    } else {
      ++bad;
    }
    entry.clear();
  };
  for (const char c : list) {
    if (c == ';' || c == ',') {
      finish_entry();
    } else if (!is_space(c)) {
      entry.push_back(c);
    }
  }
  // The last entry has no separator after it, so it is finished here.
  finish_entry();
  return keys;
}

const std::vector<UpdateKey>& built_in_update_keys() {
  // A static local is initialized once, even when several threads make the first call together.
  static const std::vector<UpdateKey> keys = [] {
    int bad = 0;
    return parse_update_keys(build::update_keys, bad);
  }();
  return keys;
}

std::string update_signature_message(std::string_view version, std::string_view sha256) {
  std::string message = "Fernwalk ";
  message += version;
  message += ' ';
  message += sha256;
  return message;
}

std::optional<std::array<unsigned char, 64>> ecdsa_signature_from_der(std::string_view der) {
  // SEQUENCE, short length form (two INTEGERs of at most 35 bytes each fit in 127).
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return std::nullopt;
  const std::size_t length = static_cast<unsigned char>(der[1]);
  if (length >= 0x80 || length + 2 != der.size()) return std::nullopt;
  std::array<unsigned char, 64> raw{};
  std::size_t at = 2;
  // The order matters: each call moves `at` past its INTEGER, so r is read before s, and `at` must
  // then stand at the end.
  if (!read_der_integer(der, at, raw.data()) || !read_der_integer(der, at, raw.data() + 32) ||
      at != der.size()) {
    return std::nullopt;
  }
  return raw;
}

SignatureCheck check_update_signature(const std::vector<UpdateKey>& keys, std::string_view version,
                                      std::string_view sha256, std::string_view signature) {
  if (signature.empty()) return SignatureCheck::missing;
  const std::optional<std::string> der = decode_base64(signature);
  const auto raw = der ? ecdsa_signature_from_der(*der) : std::nullopt;
  if (!raw) return SignatureCheck::malformed;
  const std::string message = update_signature_message(version, sha256);
  // With an empty key list any_of is false, so a well-formed signature gives not_ours.
  const bool by_one_of_ours = std::any_of(keys.begin(), keys.end(), [&](const UpdateKey& key) {
    return ecdsa_p256_sha256_verify(key.point, message, *raw);
  });
  return by_one_of_ours ? SignatureCheck::good : SignatureCheck::not_ours;
}

}  // namespace fernwalk
