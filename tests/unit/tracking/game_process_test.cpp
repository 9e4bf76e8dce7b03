// Telling the Evrima client and other builds of The Isle apart by image name.
#include "tracking/game_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwalk {
namespace {

struct NameCase {
  const char* name;
  bool is_game;
  bool is_other_build;
};

// One process at a time, so each row shows exactly which rule decides.
const NameCase name_cases[] = {
    {"TheIsleClient-Win64-Shipping.exe", true, false},
    {"theisleclient-win64-shipping.EXE", true, false},  // letter case never matters
    {"TheIsleClient-Win64-Shipping", false, false},     // no ".exe": neither
    {"TheIsle-Win64-Shipping.exe", false, true},        // the legacy client
    {"THEISLE-WIN64-SHIPPING.EXE", false, true},
    {"TheIsleServer-Win64-Shipping.exe", false, false},  // a dedicated server
    {"TheIsle-Win64-ShippingServer.exe", false, false},  // does not end in -shipping.exe
    {"TheIsle-Win64-Shipping.exe.bak", false, false},
    {"Isle-Win64-Shipping.exe", false, false},           // must begin with "theisle"
    {"theisle-shipping.exe", false, true},               // the shortest name that counts
    {"-shipping.exe", false, false},                     // not longer than the ending
    {"TheIsleÉvrima-Win64-Shipping.exe", false, true},   // "É" becomes "?", the rest matches
    {"TheİsleClient-Win64-Shipping.exe", false, false},  // a dotted İ is not an i: no match
    {"steam.exe", false, false},
    {"", false, false},
};

TEST(GameProcessTest, MatchesEachNameByTheRules) {
  for (const NameCase& row : name_cases) {
    const std::vector<std::string> names{row.name};
    EXPECT_EQ(process_running(names, game_client_image), row.is_game) << row.name;
    EXPECT_EQ(other_build_running(names, game_client_image), row.is_other_build) << row.name;
  }
}

TEST(GameProcessTest, NonAsciiCharactersCountAsUtf16Units) {
  // Outside ASCII each UTF-16 unit becomes one "?": "é" and "è" are one unit each, "😀" is two.
  // Names that fold to the same bytes as the image name count as the image itself.
  const std::string image = "TheIsle\xC3\xA9-Shipping.exe";  // theisle?-shipping.exe
  EXPECT_FALSE(other_build_running({"TheIsle\xC3\xA8-Shipping.exe"}, image));         // same fold
  EXPECT_TRUE(other_build_running({"TheIsle\xF0\x9F\x98\x80-Shipping.exe"}, image));  // "??"
  EXPECT_FALSE(other_build_running({"TheIsle?-Shipping.exe"}, image));
}

TEST(GameProcessTest, LooksAtEveryProcessInTheList) {
  const std::vector<std::string> none{};
  EXPECT_FALSE(process_running(none, game_client_image));
  EXPECT_FALSE(other_build_running(none, game_client_image));

  const std::vector<std::string> both{"systemd", "TheIsle-Win64-Shipping.exe", "bash",
                                      "TheIsleClient-Win64-Shipping.exe"};
  EXPECT_TRUE(process_running(both, game_client_image));
  EXPECT_TRUE(other_build_running(both, game_client_image));
}

TEST(GameProcessTest, TheLiveListNeverShowsTheGameHere) {
  EXPECT_FALSE(process_running(game_client_image));
  EXPECT_FALSE(other_build_running(game_client_image));
}

}  // namespace
}  // namespace fernwalk
