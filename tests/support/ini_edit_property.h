// The promise Fernwalk makes about the game's Engine.ini, as a check that tests and the fuzz
// target run over generated files, plus the generator of such files.
//
// THE PROPERTY. Let F be any file (bytes), E the program's entries (the two [Core.Log] lines and
// possibly [LogFiles] MaxLogFilesOnDisk). Let ON be F after the program added E, and OFF be ON
// after the program removed what it added. Let U be F's lines as the text model splits them
// after decoding, and U' be U without its trailing blank lines when the program had to create a
// section (and U itself otherwise). Then:
//  (a) When nothing had to be added, ON and OFF are F, byte for byte.
//  (b) ON and OFF keep F's encoding and byte-order mark. ON's lines are U' with only the
//      program's own lines inserted (its key=value lines, the headers of sections it created
//      and one blank separator before each created section). OFF's lines are exactly U'. Both
//      are those lines joined by F's own line ending (CR LF when F has any CR LF, else LF when
//      F has an LF, else CR LF), ending with a line break when F did, and possibly also when F
//      did not (the program ends what it appends with one). An odd final byte of a UTF-16 file
//      is not text and is not kept once the file is edited.
//  (c) For each of the program's keys that F already had in the section the program looks at
//      (the last header of that name), ON and OFF report the same value as F.
// One consequence of the line model is allowed on top, and only for this shape of file: in a
// file without any CR LF whose last line is unterminated and ends in a lone CR, once the
// program terminates that line the CR and the new LF read as one CR LF: that CR leaves the
// line, and the file's endings may become CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gameconfig/ini_document.h"

namespace fernwalk::testing {

inline std::vector<IniEntry> program_entries(int keep_log_files) {
  std::vector<IniEntry> entries = {{"Core.Log", "LogNetPlayerMovement", "VeryVerbose"},
                                   {"Core.Log", "LogPlayerController", "Verbose"}};
  if (keep_log_files >= 0) {
    entries.push_back({"LogFiles", "MaxLogFilesOnDisk", std::to_string(keep_log_files)});
  }
  return entries;
}

// Printable form of bytes for failure messages.
inline std::string escaped(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

// What the program does to the text, by the same two edits it is built from: add the entries
// section by section, then remove each added line again, dropping sections it created. Used
// where the disk is not wanted (the fuzz target); the unit tests drive the real reconcile.
struct EditRun {
  std::string on;
  std::string off;
};

inline EditRun add_then_remove(std::string_view original, const std::vector<IniEntry>& entries) {
  IniEncoding encoding = IniEncoding::Plain;
  std::string text = decode_ini_bytes(original, encoding);
  const std::string text_as_read = text;
  std::vector<std::string> sections;
  for (const IniEntry& entry : entries) {
    bool known = false;
    for (const std::string& s : sections) known = known || equals_ignore_case(s, entry.section);
    if (!known) sections.push_back(entry.section);
  }
  std::vector<IniEntry> added;
  std::vector<std::string> created;
  for (const std::string& section : sections) {
    std::vector<KeyValue> pairs;
    for (const IniEntry& entry : entries) {
      if (equals_ignore_case(entry.section, section)) pairs.push_back({entry.key, entry.value});
    }
    SetValuesResult result = set_values(text, section, pairs);
    text = result.text;
    for (const KeyValue& pair : result.added) added.push_back({section, pair.key, pair.value});
    if (result.created_section) created.push_back(section);
  }
  EditRun run;
  // An unchanged text is not written at all.
  run.on = text == text_as_read ? std::string(original) : encode_ini_text(text, encoding);
  for (const IniEntry& entry : added) {
    bool drop = false;
    for (const std::string& s : created) drop = drop || equals_ignore_case(s, entry.section);
    text = remove_values(text, entry.section, {KeyValue{entry.key, entry.value}}, drop);
  }
  run.off = text == text_as_read ? std::string(original) : encode_ini_text(text, encoding);
  return run;
}

namespace detail {

inline bool is_blank_line(std::string_view line) { return trim_ini_space(line).empty(); }

inline bool ends_with_cr(const std::string& line) { return !line.empty() && line.back() == '\r'; }

// Lookup on lines split once (the model's own lookups split the whole text on every call).
inline bool value_in(const std::vector<std::string>& lines, const std::string& section,
                     const std::string& key, std::string& value) {
  const std::optional<SectionRange> range = find_section(lines, section);
  return range && find_value(lines, *range, key, value);
}

struct Expected {
  std::vector<std::string> lines;  // U'
  LineEnding ending;
  bool on_layout_known = true;
};

// ON's lines must be U' with only the program's lines in between.
inline std::string check_inserted(const std::vector<std::string>& on_lines,
                                  const std::vector<std::string>& user_lines,
                                  const std::vector<IniEntry>& entries,
                                  const std::vector<std::string>& created) {
  std::size_t next_user = 0;
  std::size_t separators = 0;
  for (const std::string& line : on_lines) {
    if (next_user < user_lines.size() && line == user_lines[next_user]) {
      ++next_user;
      continue;
    }
    bool programs = false;
    for (const IniEntry& entry : entries) {
      programs = programs || line == entry.key + "=" + entry.value;
    }
    for (const std::string& section : created) programs = programs || line == "[" + section + "]";
    if (!programs && line.empty() && !created.empty()) programs = ++separators <= created.size();
    if (!programs) return "a line that is neither the user's nor the program's: " + escaped(line);
  }
  if (next_user != user_lines.size()) {
    return "the user's line " + std::to_string(next_user) +
           " is missing or out of order: " + escaped(user_lines[next_user]);
  }
  return {};
}

inline std::string check_layout(std::string_view what, std::string_view text,
                                const std::vector<std::string>& lines, LineEnding ending,
                                bool original_ended_with_line_feed) {
  for (const bool final_break : {original_ended_with_line_feed, true}) {
    if (text == join_ini_lines(lines, ending, final_break)) return {};
  }
  return std::string(what) + " is not its lines joined by the file's own line ending";
}

}  // namespace detail

// Empty when the property holds for this run, else what broke.
inline std::string check_edit_property(std::string_view original, std::string_view on,
                                       std::string_view off, const std::vector<IniEntry>& entries) {
  using namespace detail;
  IniEncoding encoding = IniEncoding::Plain;
  const std::string text = decode_ini_bytes(original, encoding);
  bool ended_with_line_feed = false;
  const std::vector<std::string> lines = split_ini_lines(text, ended_with_line_feed);
  const LineEnding ending = detect_line_ending(text);

  // (a)
  bool any_missing = false;
  std::vector<std::string> created;
  std::string value;
  for (const IniEntry& entry : entries) {
    any_missing = any_missing || !value_in(lines, entry.section, entry.key, value);
    if (!find_section(lines, entry.section)) {
      bool known = false;
      for (const std::string& s : created) known = known || equals_ignore_case(s, entry.section);
      if (!known) created.push_back(entry.section);
    }
  }
  if (!any_missing) {
    if (on != original) return "(a) nothing was to be added, yet the file changed";
    if (off != original) return "(a) nothing was added, yet removing changed the file";
    return {};
  }
  if (on == original) return "a program line was missing, yet nothing was added";

  // (b)
  const auto user_lines = [&](std::vector<std::string> kept) {
    if (!created.empty()) {
      while (!kept.empty() && is_blank_line(kept.back())) kept.pop_back();
    }
    return kept;
  };
  std::vector<Expected> expected;
  expected.push_back({user_lines(lines), ending});
  if (ending == LineEnding::LF && !ended_with_line_feed && !lines.empty() &&
      ends_with_cr(lines.back())) {
    // The lone-CR shape: ON may mix both endings, OFF is all CR LF.
    std::vector<std::string> without_cr = lines;
    without_cr.back().pop_back();
    expected.push_back({user_lines(without_cr), LineEnding::CRLF, false});
  }

  IniEncoding on_encoding = IniEncoding::Plain;
  IniEncoding off_encoding = IniEncoding::Plain;
  const std::string on_text = decode_ini_bytes(on, on_encoding);
  const std::string off_text = decode_ini_bytes(off, off_encoding);
  if (on_encoding != encoding || off_encoding != encoding) return "(b) the encoding changed";
  bool on_flag = false;
  bool off_flag = false;
  const std::vector<std::string> on_lines = split_ini_lines(on_text, on_flag);
  const std::vector<std::string> off_lines = split_ini_lines(off_text, off_flag);

  std::string failure;
  bool held = false;
  for (const Expected& e : expected) {
    std::string why = check_inserted(on_lines, e.lines, entries, created);
    if (why.empty() && e.on_layout_known) {
      why = check_layout("ON", on_text, on_lines, e.ending, ended_with_line_feed);
    }
    if (why.empty() && off_lines != e.lines) why = "OFF's lines are not the user's lines";
    if (why.empty()) {
      why = check_layout("OFF", off_text, off_lines, e.ending, ended_with_line_feed);
    }
    if (why.empty()) {
      held = true;
      break;
    }
    if (failure.empty()) failure = "(b) " + why;
  }
  if (!held) return failure;

  // (c)
  for (const IniEntry& entry : entries) {
    std::string before;
    if (!value_in(lines, entry.section, entry.key, before)) continue;
    for (const std::vector<std::string>* after : {&on_lines, &off_lines}) {
      std::string now;
      if (!value_in(*after, entry.section, entry.key, now) || now != before) {
        return "(c) the user's value of " + entry.key + " changed";
      }
    }
  }
  return {};
}

// ---- Generated files ---------------------------------------------------------------------------

inline std::string generated_line(std::mt19937_64& random) {
  static const char* const headers[] = {
      "[Core.Log]", "[core.log]", "[ Core.Log ]",      "[CORE.LOG]",
      "[LogFiles]", "[logfiles]", "[SystemSettings]",  "[/Script/Engine.Engine]",
      "[]",         "[ ]",        "[Core.Log] ; mine", "\t[Core.Log]  ",
      "[Core.Log",  "[Other]"};
  static const char* const keys[] = {"LogNetPlayerMovement=VeryVerbose",
                                     "LogNetPlayerMovement = veryverbose",
                                     "LogPlayerController=Verbose",
                                     "LogPlayerController=Log",
                                     "logplayercontroller = Verbose ; me",
                                     "LogNetPlayerMovement=VeryVerbose ; note",
                                     "MaxLogFilesOnDisk=3",
                                     "MaxLogFilesOnDisk=1",
                                     "maxlogfilesondisk = 1",
                                     "+LogPlayerController=Verbose",
                                     "-LogNetPlayerMovement=VeryVerbose",
                                     ".LogPlayerController=Verbose",
                                     "!LogNetPlayerMovement=ClearArray",
                                     "+Paths=../../../TheIsle/Content",
                                     "r.Shadow.MaxResolution=512",
                                     "Key=Value=With=Equals",
                                     "  spaced  =  value  ",
                                     "=novalue",
                                     "noequals",
                                     "Key=",
                                     "Gr\xC3\xB6\xC3\x9F\x65=\xC3\xA4",
                                     "Emoji=\xF0\x9F\x98\x80",
                                     "LogPlayerController=Verbose\r",
                                     "a\rb=c"};
  static const char* const others[] = {"; comment",
                                       "# hash",
                                       ";LogPlayerController=Verbose",
                                       "#LogNetPlayerMovement=VeryVerbose",
                                       "",
                                       " ",
                                       "\t",
                                       "  \t ",
                                       "\v",
                                       "\r"};
  switch (random() % 8) {
    case 0:
    case 1: return headers[random() % std::size(headers)];
    case 2:
    case 3:
    case 4: return keys[random() % std::size(keys)];
    case 5:
    case 6: return others[random() % std::size(others)];
    default: {
      // Bytes the model does not understand, invalid UTF-8 included; never a line feed.
      std::string line;
      const std::size_t length = random() % 12;
      for (std::size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(random() % 256);
        if (c == '\n') c = '\x80';
        line += c;
      }
      return line;
    }
  }
}

// A whole file: UTF-8 with or without byte-order mark or UTF-16 LE with one; CR LF, LF or
// mixed endings, with or without a final line break.
inline std::string generated_file(std::mt19937_64& random) {
  const std::size_t count = random() % 24;
  const unsigned style = random() % 3;  // 0 CR LF, 1 LF, 2 mixed
  const bool final_break = random() % 3 != 0;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += generated_line(random);
    if (i + 1 == count && !final_break) break;
    const bool crlf = style == 0 || (style == 2 && random() % 2 == 0);
    text += crlf ? "\r\n" : "\n";
  }
  switch (random() % 4) {
    case 0: return encode_ini_text(text, IniEncoding::Utf8Bom);
    case 1: {
      std::string bytes = encode_ini_text(text, IniEncoding::Utf16LeBom);
      if (random() % 4 == 0) {
        // An unpaired surrogate, which must survive as the same unit.
        const std::size_t at = 2 + 2 * (random() % ((bytes.size() - 2) / 2 + 1));
        bytes.insert(at, random() % 2 ? std::string("\x00\xD8", 2) : std::string("\x37\xDC", 2));
      }
      if (random() % 8 == 0) bytes += '\x41';  // an odd final byte
      return bytes;
    }
    default: return text;
  }
}

}  // namespace fernwalk::testing
