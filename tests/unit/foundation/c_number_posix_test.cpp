// Differential check of the locale-free number functions against the C library itself:
// strtod_l and snprintf in the "C" locale must agree with them byte for byte.
#include "foundation/c_number.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fernwalk {
namespace {

class CLibrary {
 public:
  CLibrary() : locale_(newlocale(LC_ALL_MASK, "C", nullptr)) {}
  ~CLibrary() { freelocale(locale_); }
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;

  double strtod(const std::string& text, std::size_t* used) const {
    char* stop = nullptr;
    const double value = strtod_l(text.c_str(), &stop, locale_);
    *used = static_cast<std::size_t>(stop - text.c_str());
    return value;
  }

 private:
  locale_t locale_;
};

bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Compares one text; returns an explanation when the two readings differ.
std::string difference(const CLibrary& library, const std::string& text) {
  std::size_t expected_used = 0;
  const double expected = library.strtod(text, &expected_used);
  // An exactly sized copy without terminator: the sanitizer catches any read past the end.
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  const char* stop = nullptr;
  const double actual = parse_c_double(copy.get(), copy.get() + text.size(), &stop);
  const auto used = static_cast<std::size_t>(stop - copy.get());
  if (same_double(actual, expected) && used == expected_used) return {};
  char message[256];
  std::snprintf(message, sizeof message, "strtod %a used %zu, parse_c_double %a used %zu", expected,
                expected_used, actual, used);
  return message;
}

TEST(ParseCDoubleAgainstStrtod, TrickyInputs) {
  const CLibrary library;
  const std::string long_digits(800, '7');
  const std::vector<std::string> cases = {
      "",
      " ",
      "+",
      "-",
      ".",
      "+.",
      "-.e1",
      "e5",
      "1",
      "-0",
      "+1",
      "1.",
      ".5",
      "1e",
      "1e+",
      "1e-",
      "1e-5",
      "1e+-5",
      "0x1p+-5",
      "0x1p-+5",
      "1E5x",
      "1.5e+3.2",
      "00012",
      "1_000",
      "1,5",
      "++1",
      "+-1",
      "-+1",
      "- 1",
      " \t\n\v\f\r12",
      "\xa0"
      "1",
      "0x",
      "0X",
      "0x.",
      "0x.p1",
      "0x1p",
      "0x1p-",
      "0x1p+3",
      "0x1.8p1",
      "0X1P+2",
      "0x.8",
      "0xg",
      "-0x10",
      "0x1.",
      "0xp1",
      "0x0.0p99999",
      "0x1e",
      "0x1.fffffffffffff8p1023",
      "0x1.fffffffffffff7p1023",
      "0x1p1023",
      "0x1p1024",
      "0x1p-1074",
      "0x1p-1075",
      "0x1.0000000000001p-1075",
      "0x1.8p-1074",
      "0x3p-1076",
      "0x123456789abcdef123p0",
      "0x0.0000000000001p-1022",
      "0x1.00000000000008p0",
      "0x1.000000000000080000000001p0",
      "0x1.00000000000018p0",
      "0x.000000000000000001p99999",
      "0x1p-99999999999999999999",
      "0x1p99999999999999999999",
      "inf",
      "INF",
      "+Inf",
      "infinity",
      "INFINITY!",
      "infinit",
      "infx",
      "-Infinity",
      "in",
      "nan",
      "-nan",
      "NaN(123)",
      "nan(",
      "nan()",
      "nan(ab_c)",
      "nan(a-b)",
      "nan(0x7)",
      "nan(ab",
      "nanq",
      "1e308",
      "1e309",
      "-1e309",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1e-308",
      "2.2250738585072011e-308",
      "2.2250738585072012e-308",
      "4.9e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "2.5e-324",
      "1e-400",
      "-1e-400",
      "0e99999",
      ".0e-99999",
      "1e99999999999999999999",
      "1e-99999999999999999999",
      "0.000000000000000000000001e-300",
      "100000000000000000000000000000000e-340",
      "9007199254740993",
      "9007199254740993.0000001",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203124",
      "1.00000000000000011102230246251565404236316680908203126",
      long_digits,
      long_digits + "e-1100",
      "0." + long_digits,
      "0." + std::string(400, '0') + "1",
      std::string(400, '0') + "1e-5",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(difference(library, text), "") << "input \"" << text << '"';
  }
}

// Plain decimals are converted by a shortcut when the mantissa and the power of ten are both
// exact doubles; these sit on both sides of where the shortcut must give way.
TEST(ParseCDoubleAgainstStrtod, PlainDecimalBoundaries) {
  const CLibrary library;
  const std::vector<std::string> cases = {
      // Signs, zeros and the shortest forms.
      "0",
      "-0",
      "+0",
      "-0.0",
      "0e5",
      "-0e-5",
      "0.000e400",
      "000.000",
      ".5",
      "-.5",
      "5.",
      "-5.e1",
      "0.1",
      "0.3",
      "-206.562",
      "252873.734",
      "1234.5675",
      "1.2.3",
      "1.5-",
      "1e2e3",
      "1E+2",
      // Mantissa around 2^53.
      "9007199254740991",
      "9007199254740992",
      "9007199254740993",
      "9007199254740994",
      "9007199254740995",
      "900719925474099.3",
      "9.007199254740993e15",
      "0.9007199254740993",
      "9007199254740992e22",
      "9007199254740993e-22",
      "9007199254740991e-22",
      // Nineteen and twenty significant digits, leading and trailing zeros around them.
      "1234567890123456789",
      "12345678901234567890",
      "0.1234567890123456789",
      "0.12345678901234567890",
      "0000000000000000000001",
      "1.0000000000000000000",
      "100000000000000000000",
      "0.00000000000000000000000000001",
      "9999999999999999999",
      "18446744073709551615",
      "18446744073709551616",
      // Exponents at and past the exact powers of ten.
      "1e22",
      "1e23",
      "1e-22",
      "1e-23",
      "3e22",
      "3e23",
      "3e-22",
      "3e-23",
      "123.456e20",
      "123.456e-20",
      "123.456e21",
      "0.001e25",
      "1000e-25",
      "4.35679e22",
      "8.589973e-23",
      "1e0",
      "1e-0",
      "1e+0",
      "1e00000000000000000000022",
      "1e-00000000000000000000022",
      // Only the run before an unusable exponent counts.
      "7e",
      "7e+",
      "7e-",
      "7ex",
      "7.25E+x",
      "0x",
      "0x1",
      "0X1p3",
      "00x1",
      "-0x1.8",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(difference(library, text), "") << "input \"" << text << '"';
  }
}

// Random plain decimals with up to twenty digits and exponents a little past the exact range,
// so that texts on both sides of every limit of the shortcut are compared.
TEST(ParseCDoubleAgainstStrtod, RandomPlainDecimals) {
  const CLibrary library;
  std::mt19937_64 random(53);
  int failures = 0;
  for (int run = 0; run < 200000 && failures < 20; ++run) {
    std::string digits;
    const std::size_t digit_count = 1 + random() % 20;
    // Every tenth mantissa is the largest one of its length, so that 2^53 is crossed often.
    const bool nines = random() % 10 == 0;
    for (std::size_t i = 0; i < digit_count; ++i) {
      digits += nines ? '9' : static_cast<char>('0' + random() % 10);
    }
    if (random() % 4 == 0) digits = std::to_string(9007199254740992ULL - 3 + random() % 7);
    std::string text = random() % 2 ? "-" : "";
    const std::size_t point = random() % (digits.size() + 2);
    text += point > digits.size() ? digits : digits.substr(0, point) + "." + digits.substr(point);
    if (random() % 2) {
      text += random() % 2 ? 'e' : 'E';
      const int exponent = static_cast<int>(random() % 61) - 30;
      if (exponent >= 0 && random() % 2) text += '+';
      text += std::to_string(exponent);
    }
    const std::string why = difference(library, text);
    if (!why.empty()) {
      ++failures;
      ADD_FAILURE() << "input \"" << text << "\": " << why;
    }
  }
}

// Random texts: bytes from an alphabet rich in number syntax, and random well-formed numbers
// with extreme digits and exponents.
TEST(ParseCDoubleAgainstStrtod, RandomTexts) {
  const CLibrary library;
  std::mt19937_64 random(20240611);
  const std::string alphabet = "+-.eExXpP0123456789abcdefinINfFtyY( )_\t\v";
  int failures = 0;
  for (int run = 0; run < 200000 && failures < 20; ++run) {
    std::string text(random() % 20, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const std::string why = difference(library, text);
    if (!why.empty()) {
      ++failures;
      ADD_FAILURE() << "input \"" << text << "\": " << why;
    }
  }
  for (int run = 0; run < 100000 && failures < 20; ++run) {
    const bool hex = random() % 3 == 0;
    const char* digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
    const std::size_t digit_count = hex ? 22 : 10;
    std::string text = random() % 2 ? "-" : "";
    if (hex) text += "0x";
    const std::size_t integer_length = random() % 4 == 0 ? 0 : 1 + random() % 30;
    // Runs of zeros push the significant digits far from the point.
    if (random() % 3 == 0) text += std::string(random() % 350, '0');
    for (std::size_t i = 0; i < integer_length; ++i) text += digits[random() % digit_count];
    if (integer_length == 0 || random() % 2) {
      text += '.';
      if (random() % 3 == 0) text += std::string(random() % 350, '0');
      for (std::size_t i = 0, n = 1 + random() % 30; i < n; ++i) {
        text += digits[random() % digit_count];
      }
    }
    if (random() % 4 != 0) {
      text += hex ? (random() % 2 ? 'p' : 'P') : (random() % 2 ? 'e' : 'E');
      if (random() % 2) text += random() % 2 ? '-' : '+';
      const long range = hex ? 1200 : 360;
      text += std::to_string(random() % range);
    }
    const std::string why = difference(library, text);
    if (!why.empty()) {
      ++failures;
      ADD_FAILURE() << "input \"" << text << "\": " << why;
    }
  }
}

TEST(FormatFixedAgainstPrintf, RandomDoubles) {
  // The test process never leaves the "C" locale, so snprintf is the reference.
  std::mt19937_64 random(7);
  std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1.005, 12.25, 1e22,
                                1e23, DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, 0.045, 1234.5675,
                                // Around where exact integer rounding gives way to the
                                // general formatting: 2^53, and values so small that they
                                // are shifted out entirely.
                                9007199254740991.0, 9007199254740992.0, -9007199254740994.0,
                                4503599627370495.5, 0x1p-10, 0x1p-11, 0x1p-12, -0x1p-63, 0x1p-64,
                                0.0005, -0.0005, 0.0015, 0.0025, 999.9995, -999.9995};
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    do {
      value = std::bit_cast<double>(static_cast<std::uint64_t>(random()));
    } while (!std::isfinite(value));
    values.push_back(value);
    // Values with few digits after the point meet the rounding ties.
    values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) /
                     std::ldexp(1.0, static_cast<int>(random() % 12)));
  }
  std::vector<char> expected(fixed_text_capacity(17) + 1);
  std::vector<char> actual(fixed_text_capacity(17));
  for (const double value : values) {
    for (const int decimals : {0, 1, 2, 3, 17}) {
      const int length = std::snprintf(expected.data(), expected.size(), "%.*f", decimals, value);
      const std::size_t written = format_fixed(actual.data(), actual.size(), value, decimals);
      ASSERT_EQ(std::string(actual.data(), written),
                std::string(expected.data(), static_cast<std::size_t>(length)))
          << std::hexfloat << value << " with " << decimals;
    }
  }
}

}  // namespace
}  // namespace fernwalk
