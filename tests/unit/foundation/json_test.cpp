#include "foundation/json.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace fernwalk {
namespace {

using namespace std::string_literals;

std::string written(const JsonValue& value) {
  JsonWriter writer;
  write_value(writer, value);
  return writer.take();
}

// The result includes the surrounding quotes, so the expected texts in the escaping table carry
// them too.
std::string escaped(std::string_view text) {
  std::string out;
  escape_json_string(out, text);
  return out;
}

// A first byte of EFh makes the parser skip three bytes if the text is long enough: "\xEFzz7"
// loses EFh and both z's, leaving the number 7. With a complete mark and nothing after it, no
// value remains and the document is refused.
TEST(ParseJson, AcceptsAndRejectsWholeDocuments) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"\xEF\xBB\xBF \t\r\n+1 \n", true},
      {"\xEFzz7", true},  // only the first byte of a byte-order mark is looked at
      {"\xEF\xBB\xBF", false},
      {"\xEF"
       "1",
       false},  // too short to hold a mark: the EFh itself is read
      {"  {\"a\" : [1, 2 ,3], \"b\":{}}  ", true},
      {"[true,false,null]", true},
      {"0x10", true},
      {"-Infinity", true},
      {"007", true},
      {"", false},
      {" \n", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"[,1]", false},
      {"['a']", false},
      {"// note\n1", false},
      {"/* note */ 1", false},
      {"tru", false},
      {"truex", false},
      {"nul", false},
      {"1 2", false},
      {"{} x", false},
      {"1e", false},  // the number stops before "e", which is then left over
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"{\"a\":}", false},
      {"[", false},
      {"\"open", false},
      {"\"bad \\x escape\"", false},
      {"\"\\u12\"", false},
      {"\"\\u12G4\"", false},
      {"\"\\", false},
      {"\x0b", false},  // vertical tab is not JSON white space...
      {"[\x0b"
       "1]",
       true},  // ...but strtod skips it in front of a number
  };
  for (const auto& c : cases) {
    JsonValue value;
    EXPECT_EQ(parse_json(c.text, value), c.accepted) << '"' << c.text << '"';
  }
}

// Overflow is not an error: 1e400 becomes infinity. Hexadecimal floats work as well, 0x1p4 being 1
// * 2^4 = 16.
TEST(ParseJson, ReadsNumbersAsStrtodDoes) {
  const struct {
    std::string_view text;
    double number;
  } cases[] = {
      {"+1", 1},           {"-0.5e1", -5},      {"0x1p4", 16},
      {"1e400", HUGE_VAL}, {"-inf", -HUGE_VAL}, {"[2.]", 2},
  };
  for (const auto& c : cases) {
    JsonValue value;
    ASSERT_TRUE(parse_json(c.text, value)) << c.text;
    // The "[2.]" case wraps its number in an array to show that reading stops at the bracket, so
    // the number is taken from the first item there.
    const JsonValue& number = value.kind == JsonKind::Array ? value.items.at(0) : value;
    EXPECT_EQ(number.kind, JsonKind::Number) << c.text;
    EXPECT_EQ(number.number, c.number) << c.text;
  }
  // NaN compares unequal even to itself, so it cannot be a row in the table above, which uses
  // EXPECT_EQ.
  JsonValue value;
  ASSERT_TRUE(parse_json("NaN", value));
  EXPECT_TRUE(std::isnan(value.number));
}

TEST(ParseJson, NestingStopsAtSixtyFourLevels) {
  // Builds `depth` arrays inside one another around `inner`. A scalar inside counts as a level of
  // its own, so 63 arrays around "1" reach exactly 64.
  const auto nested = [](int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  JsonValue value;
  EXPECT_TRUE(parse_json(nested(64, ""), value));
  EXPECT_FALSE(parse_json(nested(65, ""), value));
  EXPECT_FALSE(parse_json(nested(64, "1"), value));  // the number is the 65th level
  EXPECT_TRUE(parse_json(nested(63, "1"), value));
  EXPECT_FALSE(parse_json(std::string(1000000, '['), value));  // refused, not a stack overflow

  // Objects count towards the same limit as arrays. 63 objects and the number make 64 levels;
  // putting the number in an array makes that array level 64 and the number level 65.
  std::string objects;
  for (int level = 0; level < 63; ++level) objects += "{\"a\":";
  EXPECT_TRUE(parse_json(objects + "1" + std::string(63, '}'), value));
  EXPECT_FALSE(parse_json(objects + "[1]" + std::string(63, '}'), value));
}

TEST(ParseJson, DecodesStrings) {
  const struct {
    std::string_view json;
    std::string text;
  } cases[] = {
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uDE00")", "\xED\xB8\x80"},  // a lone low surrogate stands for itself
      {R"("\uD83D")", "\xED\xA0\xBD"},  // so does a lone high one
      {R"("\uD83Dx\uDE00")", "\xED\xA0\xBDx\xED\xB8\x80"},
      {R"("\uD800\u0041")", "\xE2\x91\x81"},  // any second half is combined
      {R"("\uD83D\u12G4")", ""},              // rejected below
      {R"("\u0000")", "\0"s},
      {R"("\u00e9\u20AC\uAbCd")", "\xC3\xA9\xE2\x82\xAC\xEA\xAF\x8D"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"\x01\xFF\xC3\x28\t\"", "\x01\xFF\xC3\x28\t"},  // raw bytes are copied as they are
  };
  for (const auto& c : cases) {
    JsonValue value;
    const bool accepted = parse_json(c.json, value);
    if (c.text.empty()) {
      EXPECT_FALSE(accepted) << c.json;
      continue;
    }
    ASSERT_TRUE(accepted) << c.json;
    EXPECT_EQ(value.kind, JsonKind::String);
    EXPECT_EQ(value.text, c.text) << c.json;
  }
}

TEST(ParseJson, LastDuplicateMemberWins) {
  JsonValue value;
  ASSERT_TRUE(parse_json(R"({"a":1,"b":true,"a":2})", value));
  // The repeated "a" replaces the earlier value instead of adding a third member.
  ASSERT_EQ(value.members.size(), 2u);
  EXPECT_EQ(get_number(value, "a", 0), 2);
}

// A member of the wrong kind gives the caller's default, just like a missing one: "5" is not read
// as a number and 1 is not read as true. An empty string is still a string, so it is returned in
// place of the default.
TEST(JsonLookups, NeverConvertBetweenKinds) {
  JsonValue value;
  ASSERT_TRUE(parse_json(R"({"n":1,"s":"5","b":true,"z":null,"e":""})", value));
  EXPECT_EQ(get_number(value, "n", -1), 1);
  EXPECT_EQ(get_number(value, "s", -1), -1);
  EXPECT_EQ(get_number(value, "missing", -1), -1);
  EXPECT_EQ(get_bool(value, "b", false), true);
  EXPECT_EQ(get_bool(value, "n", false), false);
  EXPECT_EQ(get_string(value, "s", "d"), "5");
  EXPECT_EQ(get_string(value, "e", "d"), "");
  EXPECT_EQ(get_string(value, "n", "d"), "d");
  EXPECT_EQ(get_string(value, "z", "d"), "d");
  // get_member tells an explicit null from a missing member: the first yields a pointer to a Null
  // value, the second nullptr.
  ASSERT_NE(get_member(value, "z"), nullptr);
  EXPECT_EQ(get_member(value, "z")->kind, JsonKind::Null);
  EXPECT_EQ(get_member(value, "missing"), nullptr);

  // Lookups on an array do not search the objects inside it.
  JsonValue array;
  ASSERT_TRUE(parse_json(R"([{"n":1}])", array));
  EXPECT_EQ(get_member(array, "n"), nullptr);
  EXPECT_EQ(get_number(array, "n", 7), 7);
}

TEST(EscapeJsonString, EscapesControlsAndRepairsUtf8) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"\xC3\x28", "\"\xEF\xBF\xBD(\""},
      {"\t\x01", R"("\t\u0001")"},
      {"\b\f\x1F\x7F", "\"\\u0008\\u000c\\u001f\x7F\""},
      {"a\"b\\c/d\r\n", R"("a\"b\\c/d\r\n")"},
      {"\0"s, R"("\u0000")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong two-byte lead
      {"\xC1\xBF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\x80x", "\"\xEF\xBF\xBDx\""},                // stray continuation byte
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut short at the end
      {"\xE2\x82\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\\\"\""},
      {"\xF8\xFF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // The line separators JavaScript once refused in literals; their neighbours pass.
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9\xE2\x80\xAA",
       "\"a\\u2028b\\u2029\xE2\x80\xAA\""},
      // Overlong forms and anything past U+10FFFF are bad UTF-8 too, byte by byte; the last
      // characters before them pass.
      {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x8F\xBF\xBF\xF0\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x90\x80\x80\""},
      {"\xF4\x8F\xBF\xBF\xF4\x90\x80\x80",
       "\"\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF5\x80\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // A lone half of a UTF-16 pair (what the reader makes of "\uD83D") is escaped, so the text
      // is valid UTF-8 and reads back as it was; U+D7FF beside it is a character.
      {"\xED\xA0\xBDx\xED\xB8\x80\xED\x9F\xBF", "\"\\ud83dx\\ude00\xED\x9F\xBF\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.text), c.json) << c.text;
  }
  JsonValue half;
  ASSERT_TRUE(parse_json(escaped("\xED\xA0\xBD"), half));
  EXPECT_EQ(half.text, "\xED\xA0\xBD");
}

TEST(JsonWriter, SeparatesValuesAndMembers) {
  // member_string writes an empty string as null, whereas value_text below writes even nullptr as
  // "".
  JsonWriter message;
  message.begin_object().member_integer("a", 1).member_string("b", "").end_object();
  EXPECT_EQ(message.text(), R"({"a":1,"b":null})");

  JsonWriter writer;
  // Commas must come out right around nested containers, after an empty array and around
  // value_raw, whose text is inserted unchanged as one element.
  writer.begin_array()
      .value_integer(INT64_MIN)
      .begin_object()
      .member_bool("ok", true)
      .member_string("s", "x")
      .key("list")
      .begin_array()
      .end_array()
      .end_object()
      .value_raw(message.text())
      .value_text(nullptr)
      .value_text("t")
      .value_null()
      .value_bool(false)
      .value_number(0.5, 1)
      .end_array();
  EXPECT_EQ(writer.text(),
            R"([-9223372036854775808,{"ok":true,"s":"x","list":[]},{"a":1,"b":null},"","t",)"
            R"(null,false,0.5])");

  JsonWriter top;
  top.value_integer(1).value_integer(-2);  // nothing separates top-level values
  EXPECT_EQ(top.text(), "1-2");
}

// JSON has no notation for NaN or infinity, so they become null. 12.25 is exactly representable
// and therefore a true tie, which rounds to the even digit: 12.2.
TEST(JsonWriter, WritesNumbersAsPrintfInTheCLocale) {
  const struct {
    double value;
    int decimals;
    std::string_view text;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 2, "null"},
      {HUGE_VAL, 1, "null"},
      {-HUGE_VAL, 0, "null"},
      {2.5, 0, "2"},  // printf rounds the exact tie to even
      {12.25, 1, "12.2"},
      {3, 2, "3.00"},
      {-0.0, 1, "-0.0"},
      {0.0005, 3, "0.001"},  // the double lies just above the tie
      {0.1, 60, "0.100000000000000005551115123125782702118158340454101562500000"},
  };
  for (const auto& c : cases) {
    JsonWriter writer;
    writer.value_number(c.value, c.decimals);
    EXPECT_EQ(writer.text(), c.text) << c.value << " with " << c.decimals;
  }
  // The largest double is written in full, not cut.
  JsonWriter writer;
  writer.value_number(DBL_MAX, 2);
  // DBL_MAX is about 1.797e308, so it has 309 digits before the point; the point and two decimals
  // add 3.
  EXPECT_EQ(writer.text().size(), 309u + 3u);
  EXPECT_EQ(writer.text().substr(0, 6), "179769");
}

// Members come out in byte order, whatever their order in the input: "_" (5Fh) before "a" (61h),
// and "é" last because its first byte is C3h. Unlike member_string, write_value keeps an empty
// string as "".
TEST(WriteValue, SortsMembersAndUsesTwoDecimals) {
  JsonValue value;
  ASSERT_TRUE(parse_json(
      "{\"b\":[1,true,null,\"x\"],\"a\":3,\"\xC3\xA9\":\"\",\"_\":{\"z\":-0.125,\"B\":{}}}",
      value));
  EXPECT_EQ(
      written(value),
      "{\"_\":{\"B\":{},\"z\":-0.12},\"a\":3.00,\"b\":[1.00,true,null,\"x\"],\"\xC3\xA9\":\"\"}");

  // Built by hand because parsing cannot produce an invalid kind. The skipped item must not leave
  // a stray comma behind either.
  JsonValue array;
  array.kind = JsonKind::Array;
  array.items.resize(3);
  array.items[0].kind = JsonKind::Number;
  array.items[0].number = 1;
  array.items[1].kind = static_cast<JsonKind>(6);  // not a kind: writes nothing at all
  array.items[2].kind = JsonKind::String;
  EXPECT_EQ(written(array), R"([1.00,""])");
}

// Restores the "C" locale even when an assertion ends the test early.
class GermanLocale {
 public:
  // setlocale returns null and leaves the locale as it was when the requested one is not
  // installed; active() reports that, so the test can skip.
  GermanLocale() : active_(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
  ~GermanLocale() { std::setlocale(LC_ALL, "C"); }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;
  bool active() const { return active_; }

 private:
  bool active_;
};

TEST(JsonLocale, NumbersIgnoreADecimalComma) {
  const GermanLocale locale;
  if (!locale.active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/deps.sh)";
  // Without a comma actually in force, the checks below would pass without proving anything. A
  // locale-dependent printf would give "1,50", and strtod would stop after the 1 in "1.5".
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");

  JsonWriter writer;
  writer.value_number(1.5, 2);
  EXPECT_EQ(writer.text(), "1.50");
  JsonValue value;
  ASSERT_TRUE(parse_json("[1.5]", value));
  EXPECT_EQ(value.items.at(0).number, 1.5);
}

}  // namespace
}  // namespace fernwalk
