/*
 * Tables of inputs and expected results check the rules behind the in-game view's keys without a
 * window or a desktop. One function turns the game area, DPI and scale into a page zoom, another
 * tells typing keys from the rest, and wanted_hot_keys turns a scene into the keys to hold.
 * HotKeyDebounce is the one piece with memory: its answer depends on the time of the press before,
 * so the tests feed it rising times.
 */
#include "overlay/in_game_keys.h"

#include <gtest/gtest.h>

namespace fernwalk {
namespace {

TEST(InGameKeys, ZoomFitsThePageToTheGameArea) {
  struct Case {
    std::int32_t width, height, dpi, scale;
    double zoom;
  };
  // Traced by height: 1440 / 1080 gives 4/3, and scale 200 doubles it to 8/3; 2160 at 192 DPI
  // counts as 1080 at 96, hence 1.0. For 720 the quotient 0.67 is raised to 0.9 first and scaled
  // afterwards, so scale 50 gives 0.45 and meets the second minimum.
  const Case cases[] = {
      {1920, 1080, 96, 100, 1.0},
      {2560, 1440, 96, 100, 4.0 / 3.0},
      {1280, 720, 96, 100, 0.9},  // never below 0.9 before the scale
      {3840, 2160, 192, 100, 1.0},
      {2560, 1440, 96, 200, 8.0 / 3.0},
      {1280, 720, 96, 50, 0.5},                 // 0.45 raised to the minimum
      {1920, 1080, 20, 100, 1.0},               // a DPI below 48 counts as 96
      {1920, 1080, 96, 500, 2.0},               // scale clamped to 200
      {1920, 1080, 96, 10, 0.5},                // ... and to 50
      {9600, 6480, 96, 200, 4.0},               // at most 4
      {1920, 1200, 96, 100, 1.11111111111111},  // the narrower side decides
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(game_view_zoom(c.width, c.height, c.dpi, c.scale), c.zoom, 1e-9)
        << c.width << "x" << c.height << " at " << c.dpi << " DPI, scale " << c.scale;
  }
}

TEST(InGameKeys, TypingKeysAreSpaceDigitsLettersAndPunctuation) {
  // Both ends of the digits (48, 57) and letters (65, 90) are here; the list below takes their
  // outer neighbours 47 and 91, and 185 just under the punctuation.
  for (const std::int32_t key : {32, 48, 57, 65, 77, 90, 186, 191, 222, 255}) {
    EXPECT_TRUE(is_typing_key(key)) << key;
  }
  for (const std::int32_t key : {0, 5, 27, 31, 33, 47, 91, 112, 120, 185}) {
    EXPECT_FALSE(is_typing_key(key)) << key;
  }
}

TEST(InGameKeys, TheKeyIsHeldOnlyWhereAPressMeansAToggle) {
  constexpr std::int32_t f9 = 120;
  constexpr std::int32_t m = 77;
  // The M rows differ from the F9 rows where a letter would be text: in the game's menu and in the
  // open view M is let go, while F9 stays held.
  struct Case {
    const char* name;
    HotKeyScene scene;
    // The key to hold, 0 for none, and whether Esc is held beside it.
    HotKeyWish wish;
  };
  // key, exiting, menu, open, in front, page takes Esc, game in front
  const Case cases[] = {
      {"F9, game in front", {f9, false, false, false, false, true, true}, {f9, false}},
      {"F9, game in its menu", {f9, false, true, false, false, true, true}, {f9, false}},
      {"F9, another program in front", {f9, false, false, false, false, true, false}, {0, false}},
      {"F9, view in front", {f9, false, false, true, true, true, false}, {f9, false}},
      {"M, game in front", {m, false, false, false, false, true, true}, {m, false}},
      {"M, game in its menu", {m, false, true, false, false, true, true}, {0, false}},
      {"M, view in front", {m, false, false, true, true, true, false}, {0, false}},
      {"no key", {0, false, false, false, false, true, true}, {0, false}},
      {"view in front, page cannot take Esc",
       {f9, false, false, true, true, false, false},
       {f9, true}},
      {"view open, not in front", {f9, false, false, true, false, false, false}, {0, false}},
      {"exiting", {f9, true, false, true, true, false, true}, {0, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wanted_hot_keys(c.scene), c.wish) << c.name;
  }
}

TEST(InGameKeys, PressesCloserThanTheDebounceCountOnce) {
  struct Case {
    std::uint64_t first, second;
    bool second_counts;
  };
  // The limit lies at 200 ms and belongs to the counting side: a gap of 150 is dropped, exactly
  // 200 counts.
  const Case cases[] = {{1000, 1150, false}, {1000, 1250, true}, {1000, 1200, true}};
  for (const Case& c : cases) {
    HotKeyDebounce debounce;
    EXPECT_TRUE(debounce.press(c.first));
    EXPECT_EQ(debounce.press(c.second), c.second_counts) << c.second - c.first << " ms apart";
  }
  // A held key repeats every 150 ms: every repeat is noted, so it toggles once however long.
  HotKeyDebounce held;
  // The first press counts even at 50 ms, so "no press yet" must not be treated as a press at time
  // 0.
  EXPECT_TRUE(held.press(50));  // right after the system started
  // At t = 350 the first press is 300 ms old, but the last repeat only 150; measuring from the
  // last counted press would toggle here.
  for (std::uint64_t t = 200; t < 2000; t += 150) EXPECT_FALSE(held.press(t)) << t;
}

}  // namespace
}  // namespace fernwalk
