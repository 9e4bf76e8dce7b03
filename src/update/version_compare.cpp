/*
 * Reads up to three numbers from a version text and orders two such results. Reading moves one
 * shared position through the text, and read_int leaves it just after the digits, where
 * read_version expects the next dot.
 */
#include "update/version_compare.h"

#include <climits>
#include <cstddef>
#include <tuple>

namespace fernwalk {
namespace {

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One "%d": optional white space, optional sign, at least one digit. False when nothing could
// be read; `at` then does not matter any more, since reading stops.
bool read_int(std::string_view text, std::size_t& at, int& value) {
  while (at < text.size() && is_c_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at >= text.size() || !is_digit(text[at])) return false;
  long long magnitude = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    // Growth stops once the value is past 2147483648, so it never exceeds 21474836489 and cannot
    // overflow; the remaining digits are still consumed.
    if (magnitude <= static_cast<long long>(INT_MAX) + 1)
      magnitude = magnitude * 10 + (text[at] - '0');
  }
  if (negative) {
    // A magnitude of exactly 2147483648 negates to INT_MIN, so only larger ones need the clamp.
    value =
        magnitude > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-magnitude);
  } else {
    value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
  }
  return true;
}

}  // namespace

VersionNumbers read_version(std::string_view text) {
  VersionNumbers version;
  int* fields[] = {&version.major, &version.minor, &version.patch};
  std::size_t at = 0;
  for (int index = 0; index < 3; ++index) {
    if (index > 0) {
      // "1..2" passes this test once, then read_int fails on the second dot and the result is
      // 1.0.0.
      if (at >= text.size() || text[at] != '.') break;
      ++at;
    }
    if (!read_int(text, at, *fields[index])) break;
  }
  return version;
}

bool is_newer_version(const VersionNumbers& candidate, const VersionNumbers& current) {
  // Compares as numbers, so 0.10.0 is newer than 0.9.9; equal versions are not newer.
  return std::tie(candidate.major, candidate.minor, candidate.patch) >
         std::tie(current.major, current.minor, current.patch);
}

}  // namespace fernwalk
