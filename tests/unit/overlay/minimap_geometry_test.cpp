/*
 * Plain numbers go in and rectangles come out, checking where the mini-map window sits and which
 * parts of it are drawn. minimap_placement yields the window on the screen and the map inside it,
 * mul_div does the rounding for DPI, and minimap_shapes turns the page's JSON list into rectangles
 * within the window. No window is made and no state is kept between calls.
 */
#include "overlay/minimap_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/fake_overlay_desktop.h"

namespace fernwalk {
namespace {

using testing::describe;

TEST(MinimapGeometry, SitsInTheChosenCornerScaledToTheMonitor) {
  const WindowRect full_hd{0, 0, 1920, 1080};
  const WindowRect right_of_it{1920, -200, 2560, 1440};
  struct Case {
    WindowRect monitor;
    std::int32_t dpi;
    std::int32_t corner;
    std::int32_t size;
    std::string window;
    RoundedRect map;
  };
  // At 96 DPI the window is the map plus 200 in width and 40 in height, 16 from the monitor's
  // edges: for corner 3, 1920 - 16 - 460 = 1444 and 1080 - 16 - 300 = 764. At 144 DPI all of these
  // grow by half, the 16 to 24 and the radius 12 to 18.
  const Case cases[] = {
      {full_hd, 96, 0, 260, "16,16 460x300", {0, 0, 260, 260, 12}},
      {full_hd, 96, 3, 260, "1444,764 460x300", {200, 40, 460, 300, 12}},
      {full_hd, 144, 0, 260, "24,24 690x450", {0, 0, 390, 390, 18}},
      {full_hd, 144, 3, 260, "1206,606 690x450", {300, 60, 690, 450, 18}},
      // Right top and left bottom: the map faces the monitor's corner, the side area and the
      // strip face its centre.
      {full_hd, 96, 1, 160, "1544,16 360x200", {200, 0, 360, 160, 12}},
      {full_hd, 96, 2, 160, "16,864 360x200", {0, 40, 160, 200, 12}},
      // A second monitor: its own origin, not the screen's.
      {right_of_it, 96, 3, 480, "3784,704 680x520", {200, 40, 680, 520, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "corner " << c.corner << " at " << c.dpi << " DPI on " << describe(c.monitor));
    const MinimapPlacement placement = minimap_placement(c.monitor, c.dpi, c.corner, c.size);
    EXPECT_EQ(describe(placement.window), c.window);
    EXPECT_EQ(placement.map, c.map);
  }
}

TEST(MinimapGeometry, ScalesAsTheSystemDoes) {
  struct Case {
    std::int32_t value, numerator, denominator, result;
  };
  // -1 is the answer both for a zero denominator and for a result beyond 32 bits, such as
  // 2147483647 x 1.5.
  const Case cases[] = {
      {260, 144, 96, 390},       {25, 120, 96, 31},  // 31.25
      {26, 120, 96, 33},                             // 32.5 rounds away from zero
      {-26, 120, 96, -33},       {7, 1, 0, -1},      // no denominator
      {2147483647, 144, 96, -1},                     // does not fit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mul_div(c.value, c.numerator, c.denominator), c.result)
        << c.value << " x " << c.numerator << " / " << c.denominator;
  }
}

// The shapes are cut to a fixed 460 x 300 window. That size does not grow with the DPI, so the
// rows at 144 are cut at the same edges.
std::vector<RoundedRect> shapes_of(const std::string& list, std::int32_t dpi = 96) {
  JsonValue value;
  EXPECT_TRUE(parse_json(list, value)) << list;
  return minimap_shapes(value, 460, 300, dpi);
}

TEST(MinimapGeometry, PageShapesAreScaledClippedAndCapped) {
  struct Case {
    const char* name;
    std::string list;
    std::int32_t dpi;
    std::vector<RoundedRect> shapes;
  };
  // The page gives x, y, width, height and radius; the result holds edges. At 144 DPI
  // [10,20,100,50,8] becomes left 15, top 30, right 110 x 1.5 = 165, bottom 70 x 1.5 = 105. A
  // radius of 50 becomes 75 and only then is capped to 64.
  const Case cases[] = {
      {"one", "[[0,0,100,50,8]]", 96, {{0, 0, 100, 50, 8}}},
      {"radius capped", "[[0,0,100,50,100]]", 96, {{0, 0, 100, 50, 64}}},
      {"scaled", "[[10,20,100,50,8]]", 144, {{15, 30, 165, 105, 12}}},
      {"capped after scaling", "[[0,0,200,200,50]]", 144, {{0, 0, 300, 300, 64}}},
      {"negative radius", "[[0,0,10,10,-4]]", 96, {{0, 0, 10, 10, 0}}},
      {"clipped",
       "[[-10,-20,50,60,4],[400,250,100,100,4]]",
       96,
       {{0, 0, 40, 40, 4}, {400, 250, 460, 300, 4}}},
      {"outside or empty", "[[500,0,10,10,0],[0,0,0,10,0],[10,10,-5,20,0]]", 96, {}},
      {"fractions truncated", "[[1.9,2.9,10.9,10.9,3.9]]", 96, {{1, 2, 11, 12, 3}}},
      {"not numbers count as 0", "[[\"5\",null,20,20,true]]", 96, {{0, 0, 20, 20, 0}}},
      {"short or not arrays skipped",
       "[[0,0,10,10],5,{\"x\":1},[1,1,9,9,0,\"extra\"]]",
       96,
       {{1, 1, 10, 10, 0}}},
      {"none", "[]", 96, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shapes_of(c.list, c.dpi), c.shapes) << c.name;
  }
}

TEST(MinimapGeometry, OnlyTheFirstSixteenShapesCount) {
  // An empty shape is dropped but still takes its place among the sixteen.
  std::string list = "[[0,0,0,0,0]";
  // Makes twenty entries with the empty one. Places 0 to 15 count, and place 0 is dropped, which
  // leaves fifteen, the last with left edge 15.
  for (int i = 1; i < 20; ++i) list += ",[" + std::to_string(i) + ",0,1,1,0]";
  list += "]";
  const std::vector<RoundedRect> shapes = shapes_of(list);
  ASSERT_EQ(shapes.size(), 15u);
  EXPECT_EQ(shapes.back().left, 15);
}

}  // namespace
}  // namespace fernwalk
