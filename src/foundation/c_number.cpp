#include "foundation/c_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace fernwalk {
namespace {

// The "C" locale's classes, written out so that no locale is ever consulted.
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alnum_or_underscore(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when [at, end) starts with `word` (lower case) in any letter case.
bool starts_with_word(const char* at, const char* end, const char* word) {
  for (; *word != '\0'; ++word, ++at) {
    if (at == end || lower(*at) != *word) return false;
  }
  return true;
}

// Where "nan" followed by an optional "(letters, digits, underscores)" ends; without the
// closing bracket only the word itself counts.
const char* end_of_nan(const char* after_word, const char* end) {
  if (after_word == end || *after_word != '(') return after_word;
  const char* at = after_word + 1;
  while (at != end && is_alnum_or_underscore(*at)) ++at;
  return at != end && *at == ')' ? at + 1 : after_word;
}

// from_chars reports a value outside the double range without saying in which direction.
// The direction follows from where the first significant digit sits: `digits_per_step` is 1
// for a decimal mantissa (exponent in powers of ten) and 4 for a hexadecimal one (exponent in
// powers of two). Saturating arithmetic keeps absurd exponents from wrapping.
bool mantissa_overflows(const char* at, const char* end, bool hex, std::int64_t digits_per_step) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 50;
  std::int64_t integer_digits = 0;
  std::int64_t leading_fraction_zeros = 0;
  bool seen_significant = false;
  bool in_fraction = false;
  for (; at != end; ++at) {
    const char c = *at;
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (!(hex ? is_hex_digit(c) : is_digit(c))) break;
    if (!in_fraction) {
      if (seen_significant || c != '0') {
        seen_significant = true;
        if (integer_digits < kLimit) ++integer_digits;
      }
    } else if (!seen_significant) {
      if (c == '0') {
        if (leading_fraction_zeros < kLimit) ++leading_fraction_zeros;
      } else {
        seen_significant = true;
      }
    }
  }
  std::int64_t exponent = 0;
  if (at != end && lower(*at) == (hex ? 'p' : 'e')) {
    ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    for (; at != end && is_digit(*at); ++at) {
      if (exponent < kLimit) exponent = exponent * 10 + (*at - '0');
    }
    if (negative) exponent = -exponent;
  }
  const std::int64_t lead =
      integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
  return lead * digits_per_step + exponent >= 0;
}

// End of the longest number of the C grammar at `at` (digits with at most one point, at least
// one digit, then an exponent only when it has digits). from_chars is given exactly this much,
// so that its own leniencies (libstdc++ takes "0x1p+-5" as 2^-5) never widen what is read.
const char* end_of_mantissa_and_exponent(const char* at, const char* end, bool hex) {
  const auto digit = [hex](char c) { return hex ? is_hex_digit(c) : is_digit(c); };
  bool any_digit = false;
  while (at != end && digit(*at)) {
    ++at;
    any_digit = true;
  }
  if (at != end && *at == '.') {
    const char* fraction = at + 1;
    while (fraction != end && digit(*fraction)) {
      ++fraction;
      any_digit = true;
    }
    if (any_digit) at = fraction;
  }
  if (!any_digit) return nullptr;
  if (at != end && lower(*at) == (hex ? 'p' : 'e')) {
    const char* exponent = at + 1;
    if (exponent != end && (*exponent == '+' || *exponent == '-')) ++exponent;
    if (exponent != end && is_digit(*exponent)) {
      while (exponent != end && is_digit(*exponent)) ++exponent;
      at = exponent;
    }
  }
  return at;
}

}  // namespace

double parse_c_double(const char* begin, const char* end, const char** stop) {
  const auto finish = [stop](const char* at, double value) {
    if (stop != nullptr) *stop = at;
    return value;
  };
  const char* at = begin;
  while (at != end && is_c_space(*at)) ++at;
  bool negative = false;
  if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
  const auto signed_value = [negative](double magnitude) { return negative ? -magnitude : magnitude; };

  if (starts_with_word(at, end, "inf")) {
    const char* after = starts_with_word(at, end, "infinity") ? at + 8 : at + 3;
    return finish(after, signed_value(HUGE_VAL));
  }
  if (starts_with_word(at, end, "nan")) {
    return finish(end_of_nan(at + 3, end), signed_value(std::numeric_limits<double>::quiet_NaN()));
  }

  // "0x" counts only when a hexadecimal digit follows, directly or after the point; otherwise
  // the "0" alone is the number.
  const bool hex = end - at >= 3 && at[0] == '0' && lower(at[1]) == 'x' &&
                   (is_hex_digit(at[2]) || (at[2] == '.' && end - at >= 4 && is_hex_digit(at[3])));
  const char* mantissa = hex ? at + 2 : at;
  const char* number_end = end_of_mantissa_and_exponent(mantissa, end, hex);
  if (number_end == nullptr) return finish(begin, 0.0);

  double magnitude = 0.0;
  const auto [after, error] = std::from_chars(
      mantissa, number_end, magnitude, hex ? std::chars_format::hex : std::chars_format::general);
  if (error == std::errc::invalid_argument) return finish(begin, 0.0);
  if (error == std::errc::result_out_of_range) {
    // Overflow becomes HUGE_VAL; a value too small even for a subnormal rounds to zero.
    magnitude = mantissa_overflows(mantissa, after, hex, hex ? 4 : 1) ? HUGE_VAL : 0.0;
  }
  return finish(after, signed_value(magnitude));
}

std::size_t format_fixed(char* buffer, std::size_t capacity, double value, int decimals) {
  const auto [after, error] = std::to_chars(buffer, buffer + capacity, value,
                                            std::chars_format::fixed, decimals < 0 ? 6 : decimals);
  if (error != std::errc()) return 0;
  return static_cast<std::size_t>(after - buffer);
}

}  // namespace fernwalk
