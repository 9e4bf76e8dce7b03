// Number text that never depends on the process locale. The game writes its log and the pages
// write their JSON with a decimal point, while the user's locale may use a comma: reading and
// writing numbers through the C library would follow the locale, these functions never do.
#pragma once

#include <cstddef>

namespace fernwalk {

// Reads a number from [begin, end) exactly as strtod does in the "C" locale, without reading a
// byte past `end`: leading white space (space, \t, \n, \v, \f, \r), an optional sign, then
// "inf", "infinity", "nan" or "nan(chars)" in any letter case, a hexadecimal "0x" form with an
// optional binary exponent, or a decimal form with an optional exponent. An exponent without
// digits is not part of the number ("1e" reads as 1 and stops before the "e"). Too large a
// value gives +-HUGE_VAL, too small a one the rounded subnormal or zero. `*stop` (when `stop`
// is not null) is set after the last byte used, or to `begin` when nothing could be read
// (then the result is 0).
double parse_c_double(const char* begin, const char* end, const char** stop);

// Digits before the point of the largest finite double.
inline constexpr std::size_t max_fixed_integer_digits = 309;

// A buffer of this size always holds the fixed-point text of a finite double with `decimals`
// digits after the point (sign, digits, point).
constexpr std::size_t fixed_text_capacity(int decimals) {
  return max_fixed_integer_digits + 2 + static_cast<std::size_t>(decimals < 0 ? 6 : decimals);
}

// Writes `value` as printf's "%.*f" does in the "C" locale (a negative `decimals` means 6, as
// there), in full and without a terminating zero. Returns the count of bytes written, or 0
// when they do not fit in `capacity`. Infinities and NaN come out as "inf", "-inf", "nan" and
// "-nan".
std::size_t format_fixed(char* buffer, std::size_t capacity, double value, int decimals);

}  // namespace fernwalk
