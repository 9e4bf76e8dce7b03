// Signed updates: the keys a build may carry, the signatures a version file may hold, and the
// system's check (OpenSSL here, CNG in the Windows build of this same test). The signatures
// below were made with the openssl command README.md gives publishers, by the development key
// (tools/test-only-update-key.pem) and by another key made for this test.
#include <gtest/gtest.h>

#include <string>

#include "update/update_signature.h"

namespace fernwalk {
namespace {

// The keys, the checksum and the signatures form one set: changing a key or the checksum means
// making the signatures that depend on it again.
const std::string test_key =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE69KTa82om7KoHRPEFF0KXQj7DCzhPwpjIoqZ/"
    "8ybVJeBQqzgzOJEto03lAT"
    "jKsxyzG3cQo9Nnmukkrcb2GIqsg==";
const std::string other_key =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEUVTLNkV8Vpva3dFKjifI0V1sEnQCQhHtIWa3Qy4twOMdMBshq3s/"
    "0odzeAm"
    "Wnr0e5XBSRYi+hgkBVbhsfZlzyQ==";
// sha256("new program"), as a version file publishes it.
const std::string checksum = "bed48b44066883c10714d14715a668ac482884f8aaf10d84bce58c6b88ffa8a9";
// "Fernwalk 0.4.0 " + checksum, by the test key; over 0.3.9 by the test key; 0.4.0 by the other.
const std::string by_test_key =
    "MEYCIQDl/"
    "nr3m18wa2qQbtyMXz69j1tY8XdjFlxlQu+Nn+cqZQIhALBplu9BsPYrJ2ovMhZ+cDOZA447a1DX3V0M330hwdBf";
const std::string over_0_3_9 =
    "MEUCIGi9fRbMe0TBEuBu0AKbq9IjNVFBCfPJlTuPOzWJLkN6AiEAu/"
    "joeG1gsDfesg79PpHnAJ6GbKqfsEFRFxILrlQkbjc=";
const std::string by_other_key =
    "MEUCIEtKPnPo7xZ3athqEBou4jQRfuUKnjfYym2PjkNVuF+VAiEA09OReaCOuLr7GxUHrc9+"
    "Mc1J4hsqhk4QDVcohTtcIOE=";

// For lists in which every entry is a key; the tests with bad entries call the parser themselves.
std::vector<UpdateKey> keys_of(const std::string& list) {
  int bad = 0;
  std::vector<UpdateKey> keys = parse_update_keys(list, bad);
  EXPECT_EQ(bad, 0) << list;
  return keys;
}

TEST(UpdateSignature, OnlyTheRightKeyOverThisVersionAndChecksumIsGood) {
  const std::vector<UpdateKey> ours = keys_of(test_key);
  ASSERT_EQ(ours.size(), 1u);
  std::string flipped = by_test_key;
  // Swaps one base64 character for another, so the text still decodes. Character 20 falls in byte
  // 15 (20 * 6 / 8), inside the first number, so the DER form still reads and the result is
  // not_ours, not malformed.
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  std::string other_checksum = checksum;
  // Index 63 is the last of the 64 hex digits, and the replacement is a hex digit too, so only the
  // value is wrong.
  other_checksum[63] = other_checksum[63] == '0' ? '1' : '0';
  // The result separates three failures: no text at all is missing, text that can't be read as a
  // signature is malformed, and a readable signature that no key confirms is not_ours.
  const struct {
    const char* what;
    std::string version;
    std::string sha256;
    std::string signature;
    SignatureCheck expected;
  } cases[] = {
      {"good", "0.4.0", checksum, by_test_key, SignatureCheck::good},
      {"an old release relabelled", "0.4.0", checksum, over_0_3_9, SignatureCheck::not_ours},
      {"the signature of 0.4.0 on a newer label", "0.4.1", checksum, by_test_key,
       SignatureCheck::not_ours},
      {"another program's checksum", "0.4.0", other_checksum, by_test_key,
       SignatureCheck::not_ours},
      {"another key", "0.4.0", checksum, by_other_key, SignatureCheck::not_ours},
      {"one bit changed", "0.4.0", checksum, flipped, SignatureCheck::not_ours},
      {"none", "0.4.0", checksum, "", SignatureCheck::missing},
      {"not base64", "0.4.0", checksum, "not a signature!", SignatureCheck::malformed},
      {"base64 of something else", "0.4.0", checksum,
       "aGVsbG8gd29ybGQ=", SignatureCheck::malformed},
      {"white space around it", "0.4.0", checksum, " " + by_test_key, SignatureCheck::malformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_update_signature(ours, c.version, c.sha256, c.signature), c.expected) << c.what;
  }
}

TEST(UpdateSignature, AnyOfSeveralKeysMaySignSoThatAKeyCanBeRotated) {
  // Also shows that white space around an entry is allowed in a key list, though not around a
  // signature.
  const std::vector<UpdateKey> both = keys_of(other_key + ";\n " + test_key);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(check_update_signature(both, "0.4.0", checksum, by_test_key), SignatureCheck::good);
  EXPECT_EQ(check_update_signature(both, "0.4.0", checksum, by_other_key), SignatureCheck::good);
  // With no keys nothing can be confirmed, so even a signature that is good elsewhere is refused.
  EXPECT_EQ(check_update_signature({}, "0.4.0", checksum, by_test_key), SignatureCheck::not_ours);
}

TEST(UpdateSignature, OnlyP256PublicKeysAreKeys) {
  // A point moved off the curve is refused by the system's check, never trusted.
  std::string off_curve = test_key;
  // Character 60 falls in byte 45, inside the point's x coordinate, and the header before it is
  // untouched. The parser looks at the form only and accepts the key, which leaves the refusal to
  // the signature check.
  off_curve[60] = off_curve[60] == 'A' ? 'B' : 'A';
  const std::vector<UpdateKey> broken = keys_of(off_curve);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(check_update_signature(broken, "0.4.0", checksum, by_test_key),
            SignatureCheck::not_ours);

  // The 88 characters of the shortened key are 22 whole groups of four, so they decode without
  // error to 66 bytes, and it's the length that gives the key away.
  const struct {
    const char* what;
    std::string text;
  } not_keys[] = {
      {"P-384",
       "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE9Jl/WQcV3OJd2RubgFSq2Kwee9RwxyWqjtynpCFhlnNshTxfyey"
       "jC/gxg14JvrBk1TTIq9Wej5VDEUhayyod9g0ruYzG0fCu5A9DxHwYGmVhWuKmqZBMCCX5Dyrz0D21"},
      {"Ed25519", "MCowBQYDK2VwAyEAhjTbHhE+wPL61K62BGgpuihxLCynCgQbeMiy+HzRNMs="},
      {"a compressed point",
       "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgAC69KTa82om7KoHRPEFF0KXQj7DCzhPwp"
       "jIoqZ/8ybVJc="},
      {"cut short", test_key.substr(0, 88)},
      {"a private key", "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgeUIDDEBm5rxLx8nx"},
  };
  for (const auto& c : not_keys) {
    EXPECT_FALSE(parse_update_key(c.text)) << c.what;
  }
  int bad = 0;
  // Both ";" and "," separate entries. The P-384 key and "x" are the 2 bad ones; the empty entry
  // between the two commas isn't counted.
  EXPECT_EQ(parse_update_keys(not_keys[0].text + ";" + test_key + ",,x", bad).size(), 1u);
  EXPECT_EQ(bad, 2);
}

TEST(UpdateSignature, TheDerFormIsReadStrictly) {
  // 0x11 has its high bit clear, so 32 of these bytes make a positive number without a leading
  // zero. The sequence length is then 0x44 = 68, twice 2 + 32.
  std::string thirty_two(32, '\x11');
  const struct {
    const char* what;
    // Texts with a zero byte are built with an explicit length, since a plain literal would end at
    // that byte.
    std::string der;
    bool read;
  } cases[] = {
      {"two 32-byte numbers", "\x30\x44\x02\x20" + thirty_two + "\x02\x20" + thirty_two, true},
      {"a leading zero before a high bit",
       std::string("\x30\x45\x02\x21\x00", 5) + "\x80" + thirty_two.substr(1) + "\x02\x20" +
           thirty_two,
       true},
      {"short numbers", std::string("\x30\x06\x02\x01\x05\x02\x01\x07", 8), true},
      {"a zero that is not needed", std::string("\x30\x07\x02\x02\x00\x05\x02\x01\x07", 9), false},
      {"a negative number", std::string("\x30\x06\x02\x01\x85\x02\x01\x07", 8), false},
      {"a byte after it", std::string("\x30\x06\x02\x01\x05\x02\x01\x07\x00", 9), false},
      {"one number", std::string("\x30\x03\x02\x01\x05", 5), false},
      {"a zero-length number", std::string("\x30\x05\x02\x00\x02\x01\x07", 7), false},
  };
  // DER allows one encoding per number: 00 05 is refused because 05 alone says the same, and 85
  // because its high bit makes it negative. A leading zero is right only before a high bit, as in
  // 00 80.
  for (const auto& c : cases) {
    EXPECT_EQ(ecdsa_signature_from_der(c.der).has_value(), c.read) << c.what;
  }
  const auto small = ecdsa_signature_from_der(std::string("\x30\x06\x02\x01\x05\x02\x01\x07", 8));
  ASSERT_TRUE(small);
  // The result is two 32-byte big-endian numbers side by side, each padded with zeros on the left,
  // so 5 lands in byte 31 and 7 in byte 63.
  EXPECT_EQ((*small)[31], 5);
  EXPECT_EQ((*small)[63], 7);
  EXPECT_EQ((*small)[0], 0);
}

TEST(UpdateSignature, Base64IsTheStandardPaddedForm) {
  // Empty text decodes to an empty string, which is a success and not the failure the broken texts
  // give.
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("TWFu"), "Man");
  EXPECT_EQ(decode_base64("TWE="), "Ma");
  EXPECT_EQ(decode_base64("TQ=="), "M");
  EXPECT_EQ(decode_base64("+/+/"), "\xfb\xff\xbf");
  // "TR==" fails because R is 17, binary 010001, and its last four bits belong to no byte and must
  // be zero; Q is 16, so "TQ==" passes. The others have wrong or misplaced padding, a line break,
  // or "-" from the URL alphabet.
  for (const char* broken : {"TWE", "TQ=A", "T===", "TWF-", "TW\nu", "TR==", "TQ==TWFu"}) {
    EXPECT_FALSE(decode_base64(broken)) << broken;
  }
}

TEST(UpdateSignature, TheMessageIsTheVersionAndTheChecksum) {
  // These are the exact bytes that get signed, with single spaces and no newline at the end. Any
  // change to them makes every signature already published fail.
  EXPECT_EQ(update_signature_message("0.4.0", checksum), "Fernwalk 0.4.0 " + checksum);
}

}  // namespace
}  // namespace fernwalk
