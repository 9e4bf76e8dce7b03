/*
 * Turns Engine.ini bytes into text and lines, looks up sections and values, and makes the two
 * edits by rebuilding the text. Both edits take the same path: note the line-ending style, split,
 * find the section, change the line vector, join. Decoding strips the byte-order mark and reports
 * the encoding, which the caller has to hand back to encode_ini_text when writing. A range from
 * find_section fits only the line vector it was computed from, and is out of date once lines are
 * inserted or erased.
 */
#include "gameconfig/ini_document.h"

#include <cstdint>

#include "foundation/utf16.h"

namespace fernwalk {

namespace {

bool is_ini_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_blank(std::string_view line) { return trim_ini_space(line).empty(); }

void append_utf16_unit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>((unit >> 8) & 0xFF);
}

std::uint32_t byte_at(std::string_view text, std::size_t index) {
  // The cast matters where char is signed: 0xE9 would otherwise widen to 0xFFFFFFE9 and overwrite
  // the other half of the unit when the two bytes are combined.
  return static_cast<unsigned char>(text[index]);
}

// The file's units as UTF-8 text; RoundTrip keeps an unpaired surrogate, so that writing the
// text back gives the same unit again.
std::string decode_utf16le(std::string_view bytes) {
  std::u16string units;
  // Decoding starts at index 2, past the byte-order mark. The bytes FF FE 41 00 give the single
  // unit 0x0041, "A".
  units.reserve(bytes.size() / 2);
  // A final odd byte is not a unit and is ignored.
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    units += static_cast<char16_t>(byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8));
  }
  return wide_to_utf8(units, InvalidUnicode::RoundTrip);
}

std::string encode_utf16le(std::string_view text) {
  const std::u16string units = utf8_to_wide(text, InvalidUnicode::RoundTrip);
  std::string bytes;
  bytes.reserve(2 + units.size() * 2);
  bytes += '\xFF';
  bytes += '\xFE';
  for (const char16_t unit : units) append_utf16_unit(bytes, unit);
  return bytes;
}

// Key and value must both match, so a line whose value was edited by hand is not taken for the
// program's own. Values are compared as text: "5" and "05" differ.
bool key_value_matches(const std::string& line, const std::vector<KeyValue>& pairs) {
  std::string key;
  std::string value;
  if (!parse_key_line(line, key, value)) return false;
  for (const KeyValue& pair : pairs) {
    if (equals_ignore_case(key, pair.key) && equals_ignore_case(value, pair.value)) return true;
  }
  return false;
}

}  // namespace

std::string_view trim_ini_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_ini_space(text[begin])) ++begin;
  while (end > begin && is_ini_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string decode_ini_bytes(std::string_view bytes, IniEncoding& encoding) {
  encoding = IniEncoding::Plain;
  // One byte or none cannot hold a mark, and this check also guards the two index reads below.
  if (bytes.size() < 2) return std::string(bytes);
  if (bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    encoding = IniEncoding::Utf16LeBom;
    return decode_utf16le(bytes);
  }
  if (bytes.size() >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') {
    encoding = IniEncoding::Utf8Bom;
    return std::string(bytes.substr(3));
  }
  return std::string(bytes);
}

std::string encode_ini_text(std::string_view text, IniEncoding encoding) {
  switch (encoding) {
    case IniEncoding::Utf8Bom: return "\xEF\xBB\xBF" + std::string(text);
    case IniEncoding::Utf16LeBom: return encode_utf16le(text);
    case IniEncoding::Plain: break;
  }
  return std::string(text);
}

LineEnding detect_line_ending(std::string_view text) {
  // A single CRLF anywhere, or no line feed at all, selects CRLF. A text with mixed endings
  // therefore comes out with CRLF throughout once an edit joins its lines.
  if (text.find("\r\n") == std::string_view::npos && text.find('\n') != std::string_view::npos) {
    return LineEnding::LF;
  }
  return LineEnding::CRLF;
}

// Splits at line feeds and drops a carriage return only when a line feed follows it; a lone one
// stays in its line. "a\r\nb\n" gives "a" and "b" with the flag set, and the flag is what lets
// join_ini_lines restore the final ending.
std::vector<std::string> split_ini_lines(std::string_view text, bool& ended_with_line_feed) {
  ended_with_line_feed = !text.empty() && text.back() == '\n';
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next line is
      // collected.
      current.clear();
      continue;
    }
    current += c;
  }
  if (!ended_with_line_feed) lines.push_back(std::move(current));
  // An empty text, or one made of a single line break, becomes no lines at all, so set_values does
  // not take it for content that needs a separator.
  if (lines.size() == 1 && lines.front().empty()) lines.clear();
  return lines;
}

std::string join_ini_lines(const std::vector<std::string>& lines, LineEnding ending,
                           bool end_with_line_ending) {
  if (lines.empty()) return {};
  const std::string_view separator = ending == LineEnding::CRLF ? "\r\n" : "\n";
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  if (end_with_line_ending) text += separator;
  return text;
}

bool parse_section_header(std::string_view line, std::string& name) {
  const std::string_view trimmed = trim_ini_space(line);
  // Three characters are the minimum, so "[]" is no header, while "[ ]" is one with an empty name.
  // Text after the closing bracket, as in "[A] ; note", also disqualifies the line.
  if (trimmed.size() < 3 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  name = std::string(trim_ini_space(trimmed.substr(1, trimmed.size() - 2)));
  return true;
}

bool parse_key_line(std::string_view line, std::string& key, std::string& value) {
  const std::string_view trimmed = trim_ini_space(line);
  if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') return false;
  // The search starts at index 1 because a key needs at least one character: "=x" is rejected.
  // Only the first match splits the line, so "A=b=c" gives key "A" and value "b=c".
  const std::size_t equals = trimmed.find('=', 1);
  if (equals == std::string_view::npos) return false;
  key = std::string(trim_ini_space(trimmed.substr(0, equals)));
  value = std::string(trim_ini_space(trimmed.substr(equals + 1)));
  return true;
}

std::optional<SectionRange> find_section(const std::vector<std::string>& lines,
                                         std::string_view name) {
  std::optional<SectionRange> found;
  std::string header_name;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!parse_section_header(lines[i], header_name)) continue;
    // An end equal to lines.size() marks a match whose end is still open. Closing it must come
    // before the next match is stored, or a new section would end at its own header. With [A] at
    // 0, [B] at 3 and [A] at 5 in seven lines, the range goes {0,7}, {0,3}, {5,7}.
    if (found && found->end == lines.size()) found->end = i;  // the first header after a match
    if (equals_ignore_case(header_name, name)) found = SectionRange{i, lines.size()};
  }
  return found;
}

bool find_value(const std::vector<std::string>& lines, const SectionRange& range,
                std::string_view key, std::string& value) {
  bool found = false;
  std::string line_key;
  std::string line_value;
  // There is no early exit, so a later duplicate overwrites an earlier one. `value` is left
  // untouched when nothing matches.
  for (std::size_t i = range.header + 1; i < range.end && i < lines.size(); ++i) {
    if (parse_key_line(lines[i], line_key, line_value) && equals_ignore_case(line_key, key)) {
      value = line_value;
      found = true;
    }
  }
  return found;
}

std::string get_ini_value(std::string_view text, std::string_view section, std::string_view key,
                          bool& found) {
  bool ended_with_line_feed = false;
  const std::vector<std::string> lines = split_ini_lines(text, ended_with_line_feed);
  std::string value;
  const std::optional<SectionRange> range = find_section(lines, section);
  // `found` tells a missing key from one with an empty value, since "Key=" also returns an empty
  // string.
  found = range && find_value(lines, *range, key, value);
  if (!found) value.clear();
  return value;
}

bool has_section(std::string_view text, std::string_view section) {
  bool ended_with_line_feed = false;
  return find_section(split_ini_lines(text, ended_with_line_feed), section).has_value();
}

SetValuesResult set_values(std::string_view text, std::string_view section,
                           const std::vector<KeyValue>& pairs) {
  const LineEnding ending = detect_line_ending(text);
  bool ends_with_line_ending = false;
  std::vector<std::string> lines = split_ini_lines(text, ends_with_line_ending);
  const std::optional<SectionRange> range = find_section(lines, section);

  SetValuesResult result;
  std::string existing;
  for (const KeyValue& pair : pairs) {
    // A value already present is the user's choice, whatever it is.
    if (range && find_value(lines, *range, pair.key, existing)) continue;
    result.added.push_back(pair);
  }
  if (result.added.empty()) {
    result.text = std::string(text);
    return result;
  }

  std::vector<std::string> new_lines;
  new_lines.reserve(result.added.size());
  for (const KeyValue& pair : result.added) new_lines.push_back(pair.key + "=" + pair.value);

  if (!range) {
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
    if (!lines.empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.insert(lines.end(), new_lines.begin(), new_lines.end());
    ends_with_line_ending = true;
    result.created_section = true;
  } else {
    // After the section's last non-blank line, so that blank lines separating it from the
    // next section stay below the new lines.
    std::size_t insert_at = range->end;
    while (insert_at > range->header + 1 && is_blank(lines[insert_at - 1])) --insert_at;
    if (insert_at == lines.size()) ends_with_line_ending = true;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_lines.begin(),
                 new_lines.end());
  }
  result.text = join_ini_lines(lines, ending, ends_with_line_ending);
  return result;
}

std::string remove_values(std::string_view text, std::string_view section,
                          const std::vector<KeyValue>& pairs, bool drop_empty_section) {
  const LineEnding ending = detect_line_ending(text);
  bool ends_with_line_ending = false;
  std::vector<std::string> lines = split_ini_lines(text, ends_with_line_ending);
  const std::optional<SectionRange> range = find_section(lines, section);
  if (!range) return std::string(text);

  std::size_t removed = 0;
  // Walking backwards keeps the indices still to be visited valid, because an erase shifts only
  // the lines after it.
  for (std::size_t i = range->end; i > range->header + 1; --i) {
    if (key_value_matches(lines[i - 1], pairs)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i - 1));
      ++removed;
    }
  }
  // With nothing removed the original text is returned without a join, so its line endings stay as
  // they were. A section that was already empty also keeps its header.
  if (removed == 0) return std::string(text);

  if (drop_empty_section) {
    const std::size_t header = range->header;
    // The removed lines all lay inside this section, so its end moves up by their number: an end
    // of 6 with two removed becomes 4.
    const std::size_t body_end = range->end - removed;
    bool only_blank = true;
    for (std::size_t i = header + 1; i < body_end && only_blank; ++i) {
      only_blank = is_blank(lines[i]);
    }
    if (only_blank) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                  lines.begin() + static_cast<std::ptrdiff_t>(body_end));
      // The separator that set_values put in front of a section it appended at the end.
      if (header > 0 && header == lines.size() && is_blank(lines[header - 1])) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header - 1));
      }
    }
  }
  // If no lines are left the result is an empty text, which reconcile_lines uses to recognise a
  // created file that can be deleted.
  return join_ini_lines(lines, ending, ends_with_line_ending);
}

}  // namespace fernwalk
