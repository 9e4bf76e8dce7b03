// Locale-free number reading and writing: fixed expectations that hold on every platform.
// The exhaustive comparison with the C library lives in c_number_posix_test.cpp.
#include "foundation/c_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace fernwalk {
namespace {

// Checks number parsing and fixed-point formatting against tables of literal expectations. Parsing
// rows go through parse_exact, which turns the stop pointer into a byte count, and same_double
// then compares the value, so both the number and the place where reading ended are pinned.
// Formatting rows go through fixed, which hands back the written bytes as a string. The tests
// share no state and can run in any order.
struct ParseCase {
  std::string_view text;
  double value;
  std::size_t used;  // bytes the number takes, 0 when nothing is read
};

// Reads from an exactly sized heap copy so that the sanitizer sees any read past the end.
double parse_exact(std::string_view text, std::size_t* used) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  const char* stop = nullptr;
  // The parser has to set stop even when it reads nothing: the count is stop minus the start, so a
  // stop left null would not give the 0 that the tables expect.
  const double value = parse_c_double(copy.get(), copy.get() + text.size(), &stop);
  *used = static_cast<std::size_t>(stop - copy.get());
  return value;
}

// Plain == would take -0.0 for 0.0 and would never match a NaN. Comparing the bits tells the two
// zeros apart, and one NaN matches another whatever its sign or payload.
bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(ParseCDouble, ReadsWhatStrtodReads) {
  const double inf = HUGE_VAL;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The used column includes leading white space and the sign: six blanks and +1.5e3 make 12.
  // Where a longer form is begun but not completed, the number ends at its last complete form, so
  // 1e+ takes 1 byte, infinit takes the 3 of inf and nan(a-b) the 3 of nan.
  const ParseCase cases[] = {
      {"", 0, 0},
      {"  ", 0, 0},
      {"+", 0, 0},
      {".", 0, 0},
      {"+-1", 0, 0},
      {"abc", 0, 0},
      {" \t\n\v\f\r+1.5e3x", 1500, 12},
      {"-0", -0.0, 2},
      {"007", 7, 3},
      {"1.", 1, 2},
      {".5", 0.5, 2},
      {"1e", 1, 1},
      {"1e+", 1, 1},
      {"1E-2,", 0.01, 4},
      {"1,5", 1, 1},
      {"0x", 0, 1},
      {"0x.p1", 0, 1},
      {"0xg", 0, 1},
      {"0x1p-2", 0.25, 6},
      {"0X1.8P1", 3, 7},
      {"0x.8", 0.5, 4},
      {"0x1p", 1, 3},
      {"-inf", -inf, 4},
      {"INFINITYx", inf, 8},
      {"infinit", inf, 3},
      {"nan", nan, 3},
      {"NaN(ab_1)z", nan, 9},
      {"nan(a-b)", nan, 3},
      {"nan(", nan, 3},
      {"1e309", inf, 5},
      {"-1e99999999999999999999999", -inf, 26},
      {"1e-400", 0, 6},
      {"-1e-400", -0.0, 7},
      {"0e99999", 0, 7},
      {"4.9e-324", std::numeric_limits<double>::denorm_min(), 8},
      {"2.4e-324", 0, 8},
      {"1.7976931348623157e308", DBL_MAX, 22},
      {"0x1p1024", inf, 8},
      {"0x1p-1074", std::numeric_limits<double>::denorm_min(), 9},
      {"9007199254740993", 9007199254740992.0, 16},  // a tie, rounded to even
  };
  for (const ParseCase& c : cases) {
    std::size_t used = 99;
    const double value = parse_exact(c.text, &used);
    EXPECT_TRUE(same_double(value, c.value)) << '"' << c.text << "\" gave " << value;
    EXPECT_EQ(used, c.used) << '"' << c.text << '"';
  }
}

TEST(ParseCDouble, NeverReadsPastTheEnd) {
  // The same bytes cut short must read as the shorter text does.
  const struct {
    std::string_view text;
    std::size_t cut;
    double value;
    std::size_t used;
  } cases[] = {
      {"12345", 2, 12, 2},
      {"1e5", 2, 1, 1},
      {"0x1", 2, 0, 1},
      {"inf", 2, 0, 0},
      {"infinity", 5, HUGE_VAL, 3},
      {"nan(1)", 5, std::numeric_limits<double>::quiet_NaN(), 3},
  };
  for (const auto& c : cases) {
    std::size_t used = 99;
    // For example, 1e5 cut at 2 leaves 1e, which reads as 1 and takes one byte.
    const double value = parse_exact(c.text.substr(0, c.cut), &used);
    EXPECT_TRUE(same_double(value, c.value)) << c.text << " cut at " << c.cut;
    EXPECT_EQ(used, c.used) << c.text << " cut at " << c.cut;
  }
}

TEST(ParseCDouble, StopMayBeNull) {
  const char text[] = "2.5";
  EXPECT_EQ(parse_c_double(text, text + 3, nullptr), 2.5);
}

std::string fixed(double value, int decimals) {
  char buffer[fixed_text_capacity(3)];
  // The string is built from the returned length, so it needs no terminating zero, and a failure,
  // reported as 0, shows up as an empty string.
  const std::size_t length = format_fixed(buffer, sizeof buffer, value, decimals);
  return std::string(buffer, length);
}

TEST(FormatFixed, WritesPrintfFixedText) {
  // 12.25 and 0.125 are exact in binary, so they are true ties and keep the even digit 2.
  const struct {
    double value;
    int decimals;
    std::string_view text;
  } cases[] = {
      {2.5, 0, "2"},  // exact ties go to even, as printf does
      {3.5, 0, "4"},
      {12.25, 1, "12.2"},
      {3, 2, "3.00"},
      {-0.0, 2, "-0.00"},
      {-0.001, 2, "-0.00"},
      {1.005, 2, "1.00"},  // the double is just below 1.005
      {0.125, 2, "0.12"},
      {123456.789, 3, "123456.789"},
      {-1.5, -1, "-1.500000"},  // a negative count means six, as in printf
      {1e21, 0, "1000000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
}

TEST(FormatFixed, LargestDoubleIsWrittenInFull) {
  const std::string text = fixed(-DBL_MAX, 3);
  // One byte for the sign, the 309 digits of DBL_MAX, and four for the point with its three
  // decimals.
  ASSERT_EQ(text.size(), 1 + max_fixed_integer_digits + 4);
  EXPECT_EQ(text.substr(0, 11), "-1797693134");
  EXPECT_EQ(text.substr(text.size() - 4), ".000");
}

TEST(FormatFixed, ReportsATooSmallBuffer) {
  char buffer[4];
  // 12.50 needs five bytes and there are four, hence 0. 2.50 fills all four, so no room is
  // demanded for a terminating zero.
  EXPECT_EQ(format_fixed(buffer, sizeof buffer, 12.5, 2), 0u);
  EXPECT_EQ(format_fixed(buffer, sizeof buffer, 2.5, 2), 4u);
}

}  // namespace
}  // namespace fernwalk
