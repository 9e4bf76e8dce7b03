// Signed updates: the publisher signs each release's version text and checksum together with a
// key kept off the web server, and a build that carries the publisher's public keys installs
// only what one of them signed. The checksum alone proves that a download arrived whole; the
// signature proves who published it and as which version, so a site that was taken over can
// neither offer a program of its own nor relabel an old release as new.
//
// Keys are ECDSA P-256 public keys, written as the base64 of their DER SubjectPublicKeyInfo:
// what `openssl pkey -pubout -outform DER | base64 -w0` prints, one short line that fits a build
// setting. Signatures are ECDSA with SHA-256 in their DER form, base64, as `openssl dgst -sha256
// -sign` writes them; both forms are made by tools every system ships.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

// A P-256 public key as its uncompressed point: 0x04, then X and Y, 32 bytes each.
struct UpdateKey {
  std::array<unsigned char, 65> point{};
};

// The key of one base64 SubjectPublicKeyInfo text; nothing for any other text (another curve,
// another algorithm, a compressed point, trailing bytes, broken base64).
std::optional<UpdateKey> parse_update_key(std::string_view base64_key);

// The keys of a list separated by ";" or "," (white space inside is ignored, so a wrapped line
// may be pasted). `bad` receives how many entries were not keys.
std::vector<UpdateKey> parse_update_keys(std::string_view list, int& bad);

// The keys this build trusts (the build setting FERNWALK_UPDATE_KEYS); empty for a build whose
// updates are not signed.
const std::vector<UpdateKey>& built_in_update_keys();

// What the publisher signs: "Fernwalk " + version + " " + sha256, both exactly as the version
// file publishes them. The checksum is always the last 64 characters, so no two pairs of texts
// give the same message.
std::string update_signature_message(std::string_view version, std::string_view sha256);

enum class SignatureCheck {
  good,       // made by one of the keys over this version and checksum
  missing,    // the version file has none (or an empty one)
  malformed,  // not base64 of a DER ECDSA signature
  not_ours,   // by another key, or over another version or checksum
};

// Checks the version file's "signature" member against `keys`.
SignatureCheck check_update_signature(const std::vector<UpdateKey>& keys, std::string_view version,
                                      std::string_view sha256, std::string_view signature);

// The signature's two numbers as 32 big-endian bytes each (r, then s), from its DER form: a
// SEQUENCE of two positive INTEGERs in their shortest encoding, below 2^256, nothing after it.
std::optional<std::array<unsigned char, 64>> ecdsa_signature_from_der(std::string_view der);

// Standard base64 with its padding; nothing for any other character or length.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace fernwalk
