// Plain records of what Fernwalk put into the game's Engine.ini. They live this low because the
// settings store keeps them; the logic that fills them is in gameconfig/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ascii_case.h"

namespace fernwalk {

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
  bool operator==(const IniEntry&) const = default;  // exactly; same_entry ignores case
};

// Section, key and value each equal ignoring case.
inline bool same_entry(const IniEntry& a, const IniEntry& b) {
  return equals_ignore_case(a.section, b.section) && equals_ignore_case(a.key, b.key) &&
         equals_ignore_case(a.value, b.value);
}

// What the record says Fernwalk put into the file.
struct IniRecordState {
  std::vector<IniEntry> Added;
  std::vector<std::string> CreatedSections;
  bool CreatedFile = false;
  std::string IniPath;
  std::string AppliedAtLocal;
  bool operator==(const IniRecordState&) const = default;
};

// A file's content, told apart from any other by its size and a 64-bit hash of its bytes; a
// file that does not exist has exists false.
struct FileDigest {
  bool exists = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const FileDigest&) const = default;
};

// An edit of Engine.ini that settings.json announced before the edit was made and has not yet
// confirmed. A program killed in between leaves it in the file, so the next run can tell from
// Engine.ini itself whether the edit landed, and the record never forgets a line that is in
// the file.
struct IniEditInFlight {
  std::string path;         // the Engine.ini edited (a link's own path, as it was found)
  FileDigest before;        // the file as the edit found it
  FileDigest after;         // the file as the edit leaves it (exists false: deleted)
  IniRecordState previous;  // the record as it stands should the edit not land
};

// The record proper states what Fernwalk added as it stands once the edit in flight, if any,
// has landed.
struct IniRecord : IniRecordState {
  std::optional<IniEditInFlight> InFlight;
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
