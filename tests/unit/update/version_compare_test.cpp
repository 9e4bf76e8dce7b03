/*
 * Checks how version text becomes three numbers and how two such triples are ordered. The ordering
 * rows pass through read_version as well, so they rest on the parsing rules of the first test.
 */
#include "update/version_compare.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace fernwalk {
namespace {

struct VersionCase {
  std::string text;
  int major, minor, patch;
};

TEST(ReadVersion, ReadsLikeScanfOfThreeDottedNumbers) {
  // Fields that are not reached stay 0. Numbers are decimal: "0x10.1.1" gives 0, then meets an x
  // where a dot is due and stops.
  const VersionCase cases[] = {
      {"0.3.17", 0, 3, 17},
      {"0.3.9", 0, 3, 9},
      {"0.4", 0, 4, 0},
      {"1.0.0-beta", 1, 0, 0},
      {"2.1.3.4", 2, 1, 3},
      {"", 0, 0, 0},
      {"garbage", 0, 0, 0},
      {"v1.2.3", 0, 0, 0},
      {"1..2", 1, 0, 0},  // reading stops at the first field that fails
      {"1.x.3", 1, 0, 0},
      {" 1. 2.\t3", 1, 2, 3},  // white space before a number is skipped...
      {"1 .2.3", 1, 0, 0},     // ...but not before a dot
      {"+1.-2.3", 1, -2, 3},
      {"1.2.", 1, 2, 0},
      {"0x10.1.1", 0, 0, 0},
      {"99999999999.1.1", INT_MAX, 1, 1},
      {"-99999999999.1.1", INT_MIN, 1, 1},
  };
  for (const VersionCase& c : cases) {
    const VersionNumbers v = read_version(c.text);
    EXPECT_EQ(v.major, c.major) << '"' << c.text << '"';
    EXPECT_EQ(v.minor, c.minor) << '"' << c.text << '"';
    EXPECT_EQ(v.patch, c.patch) << '"' << c.text << '"';
  }
}

TEST(IsNewerVersion, ComparesMajorThenMinorThenPatchAgainstOwnVersion) {
  // Fields compare as numbers: 0.10.0 is newer than 0.3.17 because 10 > 3, though as text it would
  // sort lower. Unreadable text becomes 0.0.0 and so is not newer.
  const struct {
    std::string published;
    bool newer;
  } cases[] = {
      {"0.3.18", true},   {"0.4", true},     {"1.0.0-beta", true}, {"0.10.0", true},
      {"0.3.17", false},  {"0.3.9", false},  {"0.3.170", true},    {"", false},
      {"garbage", false}, {"0.2.99", false},
  };
  const VersionNumbers own = read_version("0.3.17");
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(read_version(c.published), own), c.newer) << c.published;
  }
}

}  // namespace
}  // namespace fernwalk
