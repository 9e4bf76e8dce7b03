/*
 * Checks the text handling under the Engine.ini edits, without touching a file. Bytes are decoded
 * to a text plus an encoding, the text is split into lines, and set_values or remove_values
 * changes those lines and joins them again. The encoding, the line ending and the final-break flag
 * have to be carried along, since they are what brings the untouched part of a file back as it
 * was. Lookup and edits agree on one rule: the last section of a name counts, and ASCII case is
 * ignored. Where an edit has nothing to do, the text comes back byte for byte, mixed line endings
 * included.
 */
#include "gameconfig/ini_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ini_edit_property.h"

namespace fernwalk {
namespace {

using testing::escaped;

// Building a string from a bare literal stops at the first zero byte, so UTF-16 data needs its
// length given.
std::string bytes(const char* data, std::size_t size) { return std::string(data, size); }

// Only a complete mark at the very start selects an encoding: FF alone or EF BB stays Plain, and a
// second EF BB BF later in the file is kept as text. Plain passes invalid bytes through untouched.
// Unpaired surrogates get a three-byte form of their own, D800 becoming ED A0 80, so that encoding
// can give the same unit back.
TEST(IniCodec, DecodesEachEncodingAndGivesTheSameBytesBack) {
  struct Case {
    std::string bytes;
    IniEncoding encoding;
    std::string text;
  };
  const Case cases[] = {
      {"", IniEncoding::Plain, ""},
      {"A", IniEncoding::Plain, "A"},
      {"\xFF", IniEncoding::Plain, "\xFF"},
      {"\xFF\x41", IniEncoding::Plain, "\xFF\x41"},
      {"\xEF\xBB", IniEncoding::Plain, "\xEF\xBB"},
      {"\x80\xC3 invalid \xFF\xFE", IniEncoding::Plain, "\x80\xC3 invalid \xFF\xFE"},
      {"\xEF\xBB\xBF", IniEncoding::Utf8Bom, ""},
      {"\xEF\xBB\xBF[S]\r\n\xEF\xBB\xBF", IniEncoding::Utf8Bom, "[S]\r\n\xEF\xBB\xBF"},
      {"\xFF\xFE", IniEncoding::Utf16LeBom, ""},
      {bytes("\xFF\xFE"
             "A\0\r\0\n\0",
             8),
       IniEncoding::Utf16LeBom, "A\r\n"},
      {bytes("\xFF\xFE\xE9\0\xAC\x20", 6), IniEncoding::Utf16LeBom, "\xC3\xA9\xE2\x82\xAC"},
      {bytes("\xFF\xFE\x3D\xD8\x00\xDE", 6), IniEncoding::Utf16LeBom, "\xF0\x9F\x98\x80"},
      // Unpaired surrogates, a low one first, a high one at the end, a NUL unit.
      {bytes("\xFF\xFE\x00\xDC\x41\x00\x00\xD8", 8), IniEncoding::Utf16LeBom,
       "\xED\xB0\x80"
       "A"
       "\xED\xA0\x80"},
      {bytes("\xFF\xFE\x00\xD8\x00\xD8\x00\xDC", 8), IniEncoding::Utf16LeBom,
       "\xED\xA0\x80\xF0\x90\x80\x80"},
      {bytes("\xFF\xFE\0\0", 4), IniEncoding::Utf16LeBom, bytes("\0", 1)},
  };
  for (const Case& c : cases) {
    IniEncoding encoding = IniEncoding::Plain;
    const std::string text = decode_ini_bytes(c.bytes, encoding);
    EXPECT_EQ(encoding, c.encoding) << escaped(c.bytes);
    EXPECT_EQ(escaped(text), escaped(c.text)) << escaped(c.bytes);
    // Uses the encoding just detected, as a save would, so a wrong detection shows up here as
    // well.
    EXPECT_EQ(escaped(encode_ini_text(text, encoding)), escaped(c.bytes));
  }
}

// Five bytes are a mark, one whole unit and a half. The half has no place in the text, so encoding
// gives only four bytes back.
TEST(IniCodec, IgnoresAnOddFinalByteOfUtf16) {
  IniEncoding encoding = IniEncoding::Plain;
  const std::string text = decode_ini_bytes(bytes("\xFF\xFE\x41\x00\x42", 5), encoding);
  EXPECT_EQ(encoding, IniEncoding::Utf16LeBom);
  EXPECT_EQ(text, "A");
  EXPECT_EQ(escaped(encode_ini_text(text, encoding)), escaped(bytes("\xFF\xFE\x41\x00", 4)));
}

// After a broken lead each remaining byte is judged on its own, so E2 82 costs two replacements
// here, while the Replace conversion in the UTF-16 test makes it one.
TEST(IniCodec, EncodesBrokenUtf8AsReplacementCharacters) {
  struct Case {
    std::string text;
    // Low byte first: FD FF is U+FFFD, and 3D D8 00 DE is the pair D83D DE00.
    std::string units;  // after FF FE
  };
  const Case cases[] = {
      {"\x80", "\xFD\xFF"},
      {"\xC3", "\xFD\xFF"},                          // lead without its second byte
      {"\xE2\x82", "\xFD\xFF\xFD\xFF"},              // lead short of two, then a stray byte
      {"\xF0\x9F\x98", "\xFD\xFF\xFD\xFF\xFD\xFF"},  // one for the lead, one per stray
      {"\xF8\xFF", "\xFD\xFF\xFD\xFF"},
      {"\xC3\xA9", bytes("\xE9\0", 2)},
      {"\xF0\x9F\x98\x80", bytes("\x3D\xD8\x00\xDE", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(encode_ini_text(c.text, IniEncoding::Utf16LeBom)),
              escaped("\xFF\xFE" + c.units))
        << escaped(c.text);
  }
  // The other two encodings do not repair anything: one puts the mark in front, the other writes
  // the text as it is, even a stray 80.
  EXPECT_EQ(encode_ini_text("x", IniEncoding::Utf8Bom), "\xEF\xBB\xBFx");
  EXPECT_EQ(encode_ini_text("\x80x", IniEncoding::Plain), "\x80x");
}

// A final line feed ends the last line and opens no new one, so "a\n\n" is the two lines "a" and
// "". A lone break gives no lines at all. Only the CR right before an LF belongs to the break:
// "a\r\r\n" keeps one CR in its line. One CR LF anywhere decides for CR LF, and so does a text
// without any line feed.
TEST(IniLines, SplitDetectAndJoin) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    bool ended_with_line_feed;
    LineEnding ending;
  };
  const Case cases[] = {
      {"", {}, false, LineEnding::CRLF},
      {"\n", {}, true, LineEnding::LF},
      {"\r\n", {}, true, LineEnding::CRLF},
      {"a", {"a"}, false, LineEnding::CRLF},
      {"a\r", {"a\r"}, false, LineEnding::CRLF},
      {"a\r\nb\n", {"a", "b"}, true, LineEnding::CRLF},
      {"a\nb\n", {"a", "b"}, true, LineEnding::LF},
      {"a\rb\r\n", {"a\rb"}, true, LineEnding::CRLF},
      {"a\r\r\n", {"a\r"}, true, LineEnding::CRLF},
      {"a\n\n", {"a", ""}, true, LineEnding::LF},
      {"\n\nx", {"", "", "x"}, false, LineEnding::LF},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a split that never set the flag would fail.
    bool flag = !c.ended_with_line_feed;
    EXPECT_EQ(split_ini_lines(c.text, flag), c.lines) << escaped(c.text);
    EXPECT_EQ(flag, c.ended_with_line_feed) << escaped(c.text);
    EXPECT_EQ(detect_line_ending(c.text), c.ending) << escaped(c.text);
  }
  EXPECT_EQ(join_ini_lines({}, LineEnding::CRLF, true), "");
  EXPECT_EQ(join_ini_lines({"a", "b"}, LineEnding::LF, true), "a\nb\n");
  // The break here is the separator between the two lines, not a final one; without the empty
  // second line the result would be "a".
  EXPECT_EQ(join_ini_lines({"a", ""}, LineEnding::CRLF, false), "a\r\n");
  // An empty file and a lone line break both come back as an empty text.
  for (const char* text : {"", "\r\n", "\n"}) {
    bool flag = false;
    EXPECT_EQ(join_ini_lines(split_ini_lines(text, flag), detect_line_ending(text), flag), "");
  }
}

// A header may have blanks around it and inside the brackets, but text after the closing bracket
// rules it out. With only a blank inside it is a header with an empty name, while [] is none. A
// key line is cut at its first equals sign, so k=v=w has the value v=w, and a trailing note is
// part of the value.
TEST(IniLines, ClassifiesHeadersAndKeyLines) {
  struct Header {
    const char* line;
    bool is_header;
    const char* name;
  };
  for (const Header& c : std::vector<Header>{{"[Core.Log]", true, "Core.Log"},
                                             {" \t[ Core.Log ]\r", true, "Core.Log"},
                                             {"[ ]", true, ""},
                                             {"[]", false, ""},
                                             {"[x", false, ""},
                                             {"x]", false, ""},
                                             {"[Core.Log] ; mine", false, ""}}) {
    std::string name = "unchanged";
    EXPECT_EQ(parse_section_header(c.line, name), c.is_header) << c.line;
    // The name is compared only for real headers; what is left in it otherwise is not pinned down.
    if (c.is_header) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
  struct Key {
    const char* line;
    bool is_key;
    const char* key;
    const char* value;
  };
  for (const Key& c : std::vector<Key>{{"  Key  =  Value \t", true, "Key", "Value"},
                                       {"k=v=w", true, "k", "v=w"},
                                       {"k=VeryVerbose ; note", true, "k", "VeryVerbose ; note"},
                                       {"+Key=V", true, "+Key", "V"},
                                       {"k=", true, "k", ""},
                                       {"=x", false, "", ""},
                                       {"  =x", false, "", ""},
                                       {"#k=v", false, "", ""},
                                       {"; k=v", false, "", ""},
                                       {"novalue", false, "", ""},
                                       {"", false, "", ""}}) {
    std::string key;
    std::string value;
    EXPECT_EQ(parse_key_line(c.line, key, value), c.is_key) << c.line;
    // As with headers, key and value are compared only when the line was accepted.
    if (c.is_key) {
      EXPECT_EQ(key, c.key) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

// Both [Core.Log] and [core.log] match, and the later one is searched from its header to the next.
// Second and Third both fit there, so Third wins. The line with the plus has a different key,
// which is why LogNetPlayerMovement is not found.
TEST(IniLookup, LastSectionAndLastKeyWinIgnoringCase) {
  const std::string text =
      "[Core.Log]\nLogPlayerController=First\n[Other]\nLogPlayerController=Other\n"
      "[core.log]\nlogplayercontroller = Second\n+LogNetPlayerMovement=Plus\n"
      "LogPlayerController=Third\n\n[Tail]\n";
  bool found = false;
  EXPECT_EQ(get_ini_value(text, "Core.Log", "LogPlayerController", found), "Third");
  EXPECT_TRUE(found);
  EXPECT_EQ(get_ini_value(text, "Core.Log", "LogNetPlayerMovement", found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(get_ini_value(text, "Missing", "LogPlayerController", found), "");
  EXPECT_FALSE(found);
  EXPECT_TRUE(has_section(text, "CORE.LOG"));
  EXPECT_TRUE(has_section(text, "Tail"));
  // Names are compared whole, so a shared beginning is no match.
  EXPECT_FALSE(has_section(text, "Core"));

  bool flag = false;
  const std::vector<std::string> lines = split_ini_lines(text, flag);
  const auto range = find_section(lines, "Core.Log");
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->header, 4u);
  EXPECT_EQ(range->end, 9u);
}

TEST(IniCompare, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ignore_case("Core.Log", "cORE.lOG"));
  EXPECT_FALSE(equals_ignore_case("a", "ab"));
  EXPECT_FALSE(equals_ignore_case("[", "{"));  // 0x5B and 0x7B differ only in the case bit
  EXPECT_FALSE(equals_ignore_case("@", "`"));
  // These two characters differ in one byte, 84 against A4, again by the case bit alone, but bytes
  // outside ASCII have to be equal.
  EXPECT_FALSE(equals_ignore_case("\xC3\x84", "\xC3\xA4"));
  EXPECT_TRUE(equals_ignore_case("", ""));
}

// Lines are added in this order, as the missing file case below shows.
const std::vector<KeyValue> program_lines = {{"LogNetPlayerMovement", "VeryVerbose"},
                                             {"LogPlayerController", "Verbose"}};

// New lines go below the last non-blank line of the section, so the blank lines before the next
// header stay where they are. An edit joins the whole file again with one line ending, so a single
// CR LF turns the LF lines around it into CR LF. A missing final break is kept unless the added
// line comes last: b=2 stays unterminated in the middle case, while A=1 gets a break because P=Q
// follows it.
TEST(IniSetValues, PlacesNewLinesAndKeepsEverythingElse) {
  struct Case {
    const char* what;
    std::string text;
    std::string section;
    std::vector<KeyValue> pairs;
    std::string expected;
    // Counts only the pairs really written; one whose key is already there is left out, as in the
    // case with one key of two missing.
    std::size_t added;
    // The caller hands this on to remove_values, which may drop a section only if the program made
    // it.
    bool created;
  };
  const std::vector<Case> cases = {
      {"after the section's last line, above the blank before the next section",
       "A=1\r\n[Core.Log]\r\nX=1\r\n\r\n[Other]\r\nY=2\r\n",
       "Core.Log",
       {{"P", "Q"}},
       "A=1\r\n[Core.Log]\r\nX=1\r\nP=Q\r\n\r\n[Other]\r\nY=2\r\n",
       1,
       false},
      {"missing section: trailing blank lines collapse into one separator",
       "A=1\r\n\r\n\r\n",
       "S",
       {{"P", "Q"}},
       "A=1\r\n\r\n[S]\r\nP=Q\r\n",
       1,
       true},
      {"missing file: header and lines, CR LF, final CR LF", "", "Core.Log", program_lines,
       "[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\nLogPlayerController=Verbose\r\n", 2,
       true},
      {"a lone line break is no content", "\n", "S", {{"P", "Q"}}, "[S]\nP=Q\n", 1, true},
      {"LF file stays LF", "a\n[S]\nk=v\n", "S", {{"P", "Q"}}, "a\n[S]\nk=v\nP=Q\n", 1, false},
      {"one CR LF makes it CR LF throughout",
       "a\n[S]\r\nk=v\n",
       "S",
       {{"P", "Q"}},
       "a\r\n[S]\r\nk=v\r\nP=Q\r\n",
       1,
       false},
      {"unterminated last line gets a line break",
       "[S]\nA=1",
       "S",
       {{"P", "Q"}},
       "[S]\nA=1\nP=Q\n",
       1,
       false},
      {"unterminated file keeps that in the middle",
       "[S]\na=1\n[T]\nb=2",
       "S",
       {{"P", "Q"}},
       "[S]\na=1\nP=Q\n[T]\nb=2",
       1,
       false},
      {"a comment counts as non-blank",
       "[S]\na=1\n; c\n\n[T]\n",
       "S",
       {{"P", "Q"}},
       "[S]\na=1\n; c\nP=Q\n\n[T]\n",
       1,
       false},
      {"never above the line after the header",
       "[S]\n\n\n[T]\n",
       "S",
       {{"P", "Q"}},
       "[S]\nP=Q\n\n\n[T]\n",
       1,
       false},
      {"only the last of two sections",
       "[Core.Log]\nA=1\n\n[Core.Log]\nB=2\n",
       "Core.Log",
       {{"P", "Q"}},
       "[Core.Log]\nA=1\n\n[Core.Log]\nB=2\nP=Q\n",
       1,
       false},
      {"only the missing key of two", "[Core.Log]\nLogNetPlayerMovement=VeryVerbose\n", "Core.Log",
       program_lines, "[Core.Log]\nLogNetPlayerMovement=VeryVerbose\nLogPlayerController=Verbose\n",
       1, false},
      {"a plus-prefixed key is another key",
       "[Core.Log]\n+LogPlayerController=Verbose\n",
       "Core.Log",
       {{"LogPlayerController", "Verbose"}},
       "[Core.Log]\n+LogPlayerController=Verbose\nLogPlayerController=Verbose\n",
       1,
       false},
      {"section name written as requested",
       "x=1",
       "LogFiles",
       {{"MaxLogFilesOnDisk", "5"}},
       "x=1\r\n\r\n[LogFiles]\r\nMaxLogFilesOnDisk=5\r\n",
       1,
       true},
  };
  for (const Case& c : cases) {
    const SetValuesResult result = set_values(c.text, c.section, c.pairs);
    EXPECT_EQ(escaped(result.text), escaped(c.expected)) << c.what;
    EXPECT_EQ(result.added.size(), c.added) << c.what;
    EXPECT_EQ(result.created_section, c.created) << c.what;
  }
}

// A key that is present blocks the addition whatever its value: another level, a value with a
// note, or nothing after the equals sign. With no pair left to add, the input itself has to come
// back, since joining the lines again would change the mixed endings.
TEST(IniSetValues, NeverOverwritesAUsersValueAndReturnsTheTextUnchanged) {
  // Mixed endings and no final break: an edit would have normalised them.
  const std::string texts[] = {
      "a\r\n[core.log]\nlogplayercontroller = verbose\r\n"
      "LogNetPlayerMovement=VeryVerbose ; note\n; tail",
      "[Core.Log]\nLogNetPlayerMovement=Log\r\nLogPlayerController=\n\n",
  };
  for (const std::string& text : texts) {
    const SetValuesResult result = set_values(text, "Core.Log", program_lines);
    EXPECT_EQ(escaped(result.text), escaped(text));
    EXPECT_TRUE(result.added.empty());
    EXPECT_FALSE(result.created_section);
  }
}

// A line goes only if key and value both match, ignoring case and the blanks around them: p = q
// matches P=Q, while P=Other stays. Duplicates all go. An earlier section of the same name is not
// searched, even when the last one holds no match.
TEST(IniRemoveValues, RemovesOnlyExactLinesOfTheLastSection) {
  struct Case {
    const char* what;
    std::string text;
    // Allows the header to go too, but only when a line was removed and nothing but blank lines is
    // left. The user's own line mine=1 keeps the section alive.
    bool drop;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"duplicates go, a changed value stays", "[S]\nP=Q\nX=1\np = q\nP=Other\n", false,
       "[S]\nX=1\nP=Other\n"},
      {"the program's created section goes with its separator", "A=1\r\n\r\n[S]\r\nP=Q\r\n", true,
       "A=1\r\n"},
      {"a user's section stays, even empty", "A=1\n\n[S]\nP=Q\n", false, "A=1\n\n[S]\n"},
      {"a created section that holds a user's line stays", "[S]\nP=Q\nmine=1\n", true,
       "[S]\nmine=1\n"},
      {"not the last section: the separator stays", "A=1\n\n[S]\nP=Q\n\n[T]\nx=1\n", true,
       "A=1\n\n[T]\nx=1\n"},
      {"the header was the first line", "[S]\nP=Q\n", true, ""},
      {"earlier occurrences are invisible", "[S]\nP=Q\n[S]\nX=1\n", true, "[S]\nP=Q\n[S]\nX=1\n"},
      {"missing section: unchanged, endings too", "a\r\nb\nP=Q", true, "a\r\nb\nP=Q"},
      {"nothing to remove: unchanged, endings too", "[S]\r\nP=R\nx", true, "[S]\r\nP=R\nx"},
      {"a trailing note makes the value differ", "[S]\nP=Q ; note\n", true, "[S]\nP=Q ; note\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(remove_values(c.text, "S", {{"P", "Q"}}, c.drop)), escaped(c.expected))
        << c.what;
  }
}

// The two trailing blank lines become one separator on adding, and that one leaves with the
// section. The file ends as A=1 and a single break, so the round trip is exact only for files
// without trailing blank lines.
TEST(IniEdits, AddingAndRemovingRestoresTheFileButTrailingBlankLines) {
  const std::string original = "A=1\r\n\r\n\r\n";
  const SetValuesResult added = set_values(original, "S", {{"P", "Q"}});
  EXPECT_EQ(remove_values(added.text, "S", {{"P", "Q"}}, added.created_section), "A=1\r\n");
}

// In a file without CR LF whose unterminated last line ends in a lone CR, terminating that line
// with an LF makes a CR LF: the line loses the CR and the file then reads as CR LF. The bytes
// the user wrote are all still there after adding; only their reading changes.
TEST(IniEdits, ALoneCarriageReturnAtTheEndOfAnLfFileJoinsTheNewLineFeed) {
  // The split gives A=1 and B with its CR, and with no CR LF present the new breaks are plain LF.
  // The second edit sees CR LF after B and joins the whole file that way, so A=1 also ends in CR
  // LF.
  const std::string original = "A=1\nB\r";
  const SetValuesResult added = set_values(original, "S", {{"P", "Q"}});
  EXPECT_EQ(escaped(added.text), escaped("A=1\nB\r\n\n[S]\nP=Q\n"));
  EXPECT_EQ(escaped(remove_values(added.text, "S", {{"P", "Q"}}, true)), escaped("A=1\r\nB\r\n"));
}

}  // namespace
}  // namespace fernwalk
