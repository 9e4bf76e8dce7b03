// What this build of Fernwalk is: its version and the companion site it belongs to.
#pragma once

#include "foundation/build_config.h"

namespace fernwalk {

inline constexpr const char* program_version = build::version;

// major * 10000 + minor * 100 + patch, read from a "major.minor.patch" text at compile time.
constexpr int version_code_of(const char* text) {
  int parts[3] = {0, 0, 0};
  int index = 0;
  for (const char* p = text; *p != '\0' && index < 3; ++p) {
    if (*p == '.') {
      ++index;
    } else if (*p >= '0' && *p <= '9') {
      parts[index] = parts[index] * 10 + (*p - '0');
    } else {
      break;
    }
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

inline constexpr int version_code = version_code_of(build::version);

// The companion site's origin followed by "/".
inline constexpr const char* site_base_url = build::site_url;

}  // namespace fernwalk
