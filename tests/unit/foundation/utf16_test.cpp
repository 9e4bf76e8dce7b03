// Fernwalk's own UTF-8/UTF-16 conversion. Replacing: each maximal ill-formed subsequence costs
// exactly one U+FFFD, so one broken byte never swallows the valid text after it. Round trip: what
// a file held comes back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "foundation/utf16.h"

namespace fernwalk {
namespace {

// A lead byte is grouped with the bytes after it only while they can still continue a valid
// character. E2 82 is a good start of a three-byte form, so it costs one U+FFFD and the x
// survives; 80 cannot follow E0, so E0 80 AF costs three.
TEST(TextUtf16Test, EachIllFormedSequenceBecomesOneReplacement) {
  const struct {
    const char* why;
    // Some literals below are split because a hex escape takes in the hex digits that follow it:
    // \xbfb would be read as one number.
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"stray continuation",
       "a\x80\xbf"
       "b",
       u"a\uFFFD\uFFFDb"},
      {"bytes that never occur", "\xc0\xc1\xf5\xff", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong two-byte form", "\xc0\xaf", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated three-byte",
       "\xe2\x82"
       "x",
       u"\uFFFDx"},
      {"truncated four-byte at the end", "ok\xf0\x9f\xa6", u"ok\uFFFD"},
      {"lead followed by a lead", "\xc3\xc3\xa9", u"\uFFFD\u00e9"},
      {"largest valid three-byte", "\xef\xbf\xbf", u"\uFFFF"},
      {"first four-byte", "\xf0\x90\x80\x80", u"\U00010000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8, InvalidUnicode::Replace), c.utf16) << c.why;
  }
}

// A high surrogate pairs only with the unit right after it. In D83E D83E DD95 the first high has
// no low next to it and becomes EF BF BD, while the second pairs with DD95 to give U+1F995.
TEST(TextUtf16Test, UnpairedSurrogatesBecomeReplacements) {
  const std::string replacement = "\xef\xbf\xbd";
  const struct {
    const char* why;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"high at the end", std::u16string(u"x") + char16_t(0xD83E), "x" + replacement},
      {"low alone", std::u16string(1, char16_t(0xDD95)) + u"y", replacement + "y"},
      {"pair in the wrong order", {char16_t(0xDD95), char16_t(0xD83E)}, replacement + replacement},
      {"two highs then a low",
       {char16_t(0xD83E), char16_t(0xD83E), char16_t(0xDD95)},
       replacement + "\xf0\x9f\xa6\x95"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wide_to_utf8(c.utf16, InvalidUnicode::Replace), c.utf8) << c.why;
  }
}

// RoundTrip takes the payload bits even where the form is not legal: C3 followed by ( gives 3 * 64
// + 0x28 = 0xE8. For F7 BF BF BF, 0x1FFFFF - 0x10000 = 0x1EFFFF; ten bits of its upper part give
// DBBF and the lower ten give DFFF.
TEST(TextUtf16Test, RoundTripKeepsWhatReplacingWouldRepair) {
  const struct {
    const char* why;
    std::string utf8;
    std::u16string replaced;
    std::u16string kept;
  } cases[] = {
      {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD", {char16_t(0xD800)}},
      {"overlong two-byte form", "\xc0\xaf", u"\uFFFD\uFFFD", u"/"},
      {"bad continuation byte",
       "\xc3("
       "x",
       u"\uFFFD(x",
       {char16_t(0xE8), u'x'}},
      {"truncated three-byte, each byte on its own", "\xe2\x82", u"\uFFFD", u"\uFFFD\uFFFD"},
      {"four-byte form above U+10FFFF",
       "\xf7\xbf\xbf\xbf",
       u"\uFFFD\uFFFD\uFFFD\uFFFD",
       {char16_t(0xDBBF), char16_t(0xDFFF)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8, InvalidUnicode::Replace), c.replaced) << c.why;
    EXPECT_EQ(utf8_to_wide(c.utf8, InvalidUnicode::RoundTrip), c.kept) << c.why;
  }

  // An unpaired surrogate read from a file is written back as the same unit.
  const std::u16string lone = {u'a', char16_t(0xDC00), u'b'};
  EXPECT_EQ(wide_to_utf8(lone, InvalidUnicode::Replace),
            "a\xef\xbf\xbd"
            "b");
  // DC00 becomes ED B0 80, which strict UTF-8 does not allow, so reading it back needs RoundTrip
  // too; Replace would give three U+FFFD.
  const std::string kept = wide_to_utf8(lone, InvalidUnicode::RoundTrip);
  EXPECT_EQ(kept,
            "a\xed\xb0\x80"
            "b");
  EXPECT_EQ(utf8_to_wide(kept, InvalidUnicode::RoundTrip), lone);
}

}  // namespace
}  // namespace fernwalk
