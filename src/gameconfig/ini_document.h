// The text model of the game's Engine.ini: how its bytes become text and back (keeping the
// byte-order mark and the line-ending style), how lines are classified into section headers
// and key lines, how a value is looked up, and the two edits everything else is built from:
// adding missing key=value lines to a section and removing exact key=value lines again.
//
// The model is line based: a line it does not recognise is carried along unchanged, and an
// edit touches only the lines it adds or removes. Nothing here touches the disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ascii_case.h"  // equals_ignore_case: section and key names
#include "foundation/ini_record.h"

namespace fernwalk {

enum class IniEncoding {
  Plain,       // no byte-order mark; the bytes are the text, never validated
  Utf8Bom,     // EF BB BF, then UTF-8
  Utf16LeBom,  // FF FE, then UTF-16 little-endian
};

enum class LineEnding { CRLF, LF };

struct KeyValue {
  std::string key;
  std::string value;
};

// A header line and the index of the next header after it (or the number of lines); the
// section's body is the lines strictly between.
struct SectionRange {
  std::size_t header = 0;
  std::size_t end = 0;
};

struct SetValuesResult {
  std::string text;
  std::vector<KeyValue> added;  // the pairs actually added, in request order
  bool created_section = false;
};

// Removes space, tab, line feed, vertical tab, form feed and carriage return from both ends.
std::string_view trim_ini_space(std::string_view text);

// Never fails: questionable sequences are carried through or replaced by U+FFFD.
std::string decode_ini_bytes(std::string_view bytes, IniEncoding& encoding);
std::string encode_ini_text(std::string_view text, IniEncoding encoding);

LineEnding detect_line_ending(std::string_view text);
std::vector<std::string> split_ini_lines(std::string_view text, bool& ended_with_line_feed);
std::string join_ini_lines(const std::vector<std::string>& lines, LineEnding ending,
                           bool end_with_line_ending);

bool parse_section_header(std::string_view line, std::string& name);
bool parse_key_line(std::string_view line, std::string& key, std::string& value);

// The last header named `name` (ignoring case) wins.
std::optional<SectionRange> find_section(const std::vector<std::string>& lines,
                                         std::string_view name);
// The last key line named `key` (ignoring case) in the section's body wins.
bool find_value(const std::vector<std::string>& lines, const SectionRange& range,
                std::string_view key, std::string& value);

std::string get_ini_value(std::string_view text, std::string_view section, std::string_view key,
                          bool& found);
bool has_section(std::string_view text, std::string_view section);

// Adds every pair whose key the section does not have yet; a value already there, whatever it
// is, is left alone. Returns the input unchanged when there is nothing to add.
SetValuesResult set_values(std::string_view text, std::string_view section,
                           const std::vector<KeyValue>& pairs);

// Removes every key line of the section whose key and value both equal one of the pairs
// (ignoring case). With `drop_empty_section`, a section left with only blank lines loses its
// header too, and, when it was the last section, the blank separator line before it.
std::string remove_values(std::string_view text, std::string_view section,
                          const std::vector<KeyValue>& pairs, bool drop_empty_section);

}  // namespace fernwalk
