// Reading and comparing "major.minor.patch" version texts the way the updater always has:
// three decimal numbers separated by dots, as C's sscanf reads "%d.%d.%d".
#pragma once

#include <string_view>

namespace fernwalk {

struct VersionNumbers {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// Fields that cannot be read stay 0 and reading stops at the first one that fails; anything
// after the third number is ignored ("0.4" is 0.4.0, "1.0.0-beta" is 1.0.0, "" is 0.0.0).
// Each number may follow white space and carry a sign; one too large for an int saturates.
// Independent of the process locale.
VersionNumbers read_version(std::string_view text);

// Major, then minor, then patch.
bool is_newer_version(const VersionNumbers& candidate, const VersionNumbers& current);

}  // namespace fernwalk
