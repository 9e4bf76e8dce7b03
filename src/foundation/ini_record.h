// Plain records of what Fernwalk put into the game's Engine.ini. They live this low because the
// settings store keeps them; the logic that fills them is in gameconfig/.
#pragma once

#include <string>
#include <vector>

namespace fernwalk {

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
};

struct IniRecord {
  std::vector<IniEntry> Added;
  std::vector<std::string> CreatedSections;
  bool CreatedFile = false;
  std::string IniPath;
  std::string AppliedAtLocal;
};

struct RequiredLine {
  const char* key;
  const char* value;
};

// The [Core.Log] lines that make the game log movement, in this order.
inline constexpr const char* required_section = "Core.Log";
inline constexpr RequiredLine required_lines[] = {
    {"LogNetPlayerMovement", "VeryVerbose"},
    {"LogPlayerController", "Verbose"},
};

}  // namespace fernwalk
