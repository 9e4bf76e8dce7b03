#include "foundation/c_number.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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
  constexpr std::int64_t limit = std::int64_t{1} << 50;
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
        if (integer_digits < limit) ++integer_digits;
      }
    } else if (!seen_significant) {
      if (c == '0') {
        if (leading_fraction_zeros < limit) ++leading_fraction_zeros;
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
      if (exponent < limit) exponent = exponent * 10 + (*at - '0');
    }
    if (negative) exponent = -exponent;
  }
  const std::int64_t lead = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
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

// Plain decimals ("-206.562", "1.5e3") are most of what is ever read, and most of them can be
// converted with a single multiplication or division: a mantissa of at most 2^53 and a power of
// ten of at most 10^22 are both exact doubles, so the one rounding step IEEE arithmetic does is
// the correct rounding of the exact value, the same result strtod gives (Clinger's fast path).
// This holds only when double arithmetic is carried out in double precision.
constexpr bool double_arithmetic_is_exact = FLT_EVAL_METHOD == 0;
constexpr std::uint64_t max_exact_mantissa = std::uint64_t{1} << 53;
constexpr int max_exact_power_of_ten = 22;
constexpr double exact_powers_of_ten[max_exact_power_of_ten + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

// Reads digits, an optional point with more digits, and an optional exponent with digits from
// `at` (after any sign). Succeeds only when the value can be converted exactly as described
// above; otherwise returns false and the caller takes the general road, which reads every form.
bool read_plain_decimal(const char* at, const char* end, double& magnitude, const char*& after) {
  // "0x" may start a hexadecimal number; leave every such text to the general road.
  if (end - at >= 2 && at[0] == '0' && lower(at[1]) == 'x') return false;
  const auto read_digits = [end](const char*& from, std::uint64_t& mantissa) {
    for (; from != end && is_digit(*from); ++from) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*from - '0');
    }
  };
  // Leading zeros, before or after the point, add no significant digit. More than 19
  // significant digits may have wrapped the mantissa; such texts take the general road.
  std::uint64_t mantissa = 0;
  const char* const integer = at;
  while (at != end && *at == '0') ++at;
  const char* significant = at;
  read_digits(at, mantissa);
  std::int64_t significant_digits = at - significant;
  bool any_digit = at != integer;
  std::int64_t exponent = 0;  // the power of ten the mantissa is scaled by
  if (at != end && *at == '.') {
    const char* const fraction = ++at;
    if (significant_digits == 0) {
      while (at != end && *at == '0') ++at;
    }
    significant = at;
    read_digits(at, mantissa);
    significant_digits += at - significant;
    exponent = -(at - fraction);
    any_digit = any_digit || at != fraction;
  }
  if (!any_digit || significant_digits > 19) return false;
  // An exponent counts only with at least one digit; "1e" and "1e+" stop before the "e".
  if (at != end && lower(*at) == 'e') {
    const char* digits = at + 1;
    bool negative = false;
    if (digits != end && (*digits == '+' || *digits == '-')) negative = *digits++ == '-';
    if (digits != end && is_digit(*digits)) {
      std::int64_t written = 0;
      for (; digits != end && is_digit(*digits); ++digits) {
        if (written > 100000) continue;  // far beyond any exact case; zero still reads as zero
        written = written * 10 + (*digits - '0');
      }
      exponent += negative ? -written : written;
      at = digits;
    }
  }
  if (mantissa == 0) {
    magnitude = 0.0;
  } else if (mantissa <= max_exact_mantissa && exponent >= -max_exact_power_of_ten &&
             exponent <= max_exact_power_of_ten) {
    const auto exact = static_cast<double>(mantissa);
    magnitude = exponent >= 0 ? exact * exact_powers_of_ten[exponent]
                              : exact / exact_powers_of_ten[-exponent];
  } else {
    return false;
  }
  after = at;
  return true;
}

// Every form strtod reads.
double parse_any_c_double(const char* begin, const char* end, const char** stop) {
  const auto finish = [stop](const char* at, double value) {
    if (stop != nullptr) *stop = at;
    return value;
  };
  const char* at = begin;
  while (at != end && is_c_space(*at)) ++at;
  bool negative = false;
  if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
  const auto signed_value = [negative](double magnitude) {
    return negative ? -magnitude : magnitude;
  };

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

}  // namespace

double parse_c_double(const char* begin, const char* end, const char** stop) {
  if constexpr (double_arithmetic_is_exact) {
    const char* at = begin;
    const bool negative = at != end && *at == '-';
    if (at != end && (negative || *at == '+')) ++at;
    double magnitude = 0.0;
    const char* after = nullptr;
    if (read_plain_decimal(at, end, magnitude, after)) {
      if (stop != nullptr) *stop = after;
      return negative ? -magnitude : magnitude;
    }
  }
  return parse_any_c_double(begin, end, stop);
}

namespace {

// The counts of decimals the program writes, and below 2^53 the values it writes, are rounded
// exactly in integer arithmetic, which is several times quicker than the general formatting:
// the double is m * 2^-k with m below 2^53, so value * 10^decimals is m * 10^decimals (below
// 2^63) shifted right by k bits, rounded half to even as printf rounds the exact value.
constexpr int max_short_decimals = 3;
constexpr std::uint64_t powers_of_ten[max_short_decimals + 1] = {1, 10, 100, 1000};

std::size_t format_short_fixed(char* buffer, std::size_t capacity, double value, int decimals) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased_exponent >= 1076) return 0;  // 2^53 or more, infinities and NaN
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // value = mantissa * 2^-shift; subnormals have no hidden bit and the smallest exponent.
  const std::uint64_t mantissa =
      biased_exponent == 0 ? fraction : fraction | std::uint64_t{1} << 52;
  const int shift = 1075 - (biased_exponent == 0 ? 1 : biased_exponent);
  const std::uint64_t scaled = mantissa * powers_of_ten[decimals];
  std::uint64_t rounded = 0;
  if (shift == 0) {
    rounded = scaled;
  } else if (shift < 64) {
    rounded = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
  }  // else scaled, below 2^63, is less than half of 2^shift: the value rounds to 0

  char text[32];
  char* at = text;
  if ((bits >> 63) != 0) *at++ = '-';  // printf keeps the sign of -0 and of what rounds to 0
  const std::uint64_t unit = powers_of_ten[decimals];
  at = std::to_chars(at, text + sizeof text, rounded / unit).ptr;
  if (decimals > 0) {
    *at++ = '.';
    std::uint64_t fraction_digits = rounded % unit;
    for (int i = decimals - 1; i >= 0; --i) {
      at[i] = static_cast<char>('0' + fraction_digits % 10);
      fraction_digits /= 10;
    }
    at += decimals;
  }
  const auto length = static_cast<std::size_t>(at - text);
  if (length > capacity) return 0;
  std::memcpy(buffer, text, length);
  return length;
}

}  // namespace

std::size_t format_fixed(char* buffer, std::size_t capacity, double value, int decimals) {
  if (decimals >= 0 && decimals <= max_short_decimals) {
    if (const std::size_t length = format_short_fixed(buffer, capacity, value, decimals)) {
      return length;
    }
  }
  const auto [after, error] = std::to_chars(buffer, buffer + capacity, value,
                                            std::chars_format::fixed, decimals < 0 ? 6 : decimals);
  if (error != std::errc()) return 0;
  return static_cast<std::size_t>(after - buffer);
}

}  // namespace fernwalk
