// Whole numbers read from JSON: the settings file and the page's command parameters both read
// 32-bit integers the same way, so the rule lives here once.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "foundation/json.h"

namespace fernwalk {

// Truncates toward zero. Anything a 32-bit integer cannot hold (huge, infinite or NaN) becomes
// the lowest value, so that the clamps and masks that follow still give something sane.
inline std::int32_t truncate_to_int32(double number) {
  if (!std::isfinite(number) || number <= -2147483649.0 || number >= 2147483648.0) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(number);
}

// The member `key` when it is a number, truncated; else `fallback`.
inline std::int32_t get_int32(const JsonValue& object, std::string_view key,
                              std::int32_t fallback) {
  return truncate_to_int32(get_number(object, key, fallback));
}

}  // namespace fernwalk
