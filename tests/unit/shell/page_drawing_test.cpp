/*
 * Feeds made-up graphics facts to choose_page_drawing and checks whether the processor or the GPU
 * is to draw the page. The table starts from a machine where the GPU draws and lets a small
 * function change it, so a row shows just what differs. A second test pins the exact log text for
 * both outcomes.
 */
#include "shell/page_drawing.h"

#include <gtest/gtest.h>

namespace fernwalk {
namespace {

// With both flags set the GPU composites, so a row that expects true shows that its own change
// caused it.
GraphicsFacts gpu_machine() {
  GraphicsFacts facts;
  facts.render_node = true;
  facts.direct_rendering = true;
  return facts;
}

TEST(PageDrawing, TheProcessorDrawsOnlyWhereCompositingWouldBeSoftwareOrBroken) {
  struct Case {
    const char* what;
    void (*change)(GraphicsFacts&);
    bool processor_drawn;
  };
  const Case cases[] = {
      {"a graphics driver with direct rendering", [](GraphicsFacts&) {}, false},
      {"Xvfb: no render node, no DRI", [](GraphicsFacts& f) { f = GraphicsFacts{}; }, true},
      {"a render node, but the display has no DRI",
       [](GraphicsFacts& f) { f.direct_rendering = false; }, true},
      {"a virtual machine: DRI but no render node", [](GraphicsFacts& f) { f.render_node = false; },
       true},
      {"software forced", [](GraphicsFacts& f) { f.libgl_always_software = "1"; }, true},
      {"software forced", [](GraphicsFacts& f) { f.libgl_always_software = "Yes"; }, true},
      {"software forced off", [](GraphicsFacts& f) { f.libgl_always_software = "0"; }, false},
      {"software forced off", [](GraphicsFacts& f) { f.libgl_always_software = "no"; }, false},
      {"llvmpipe forced", [](GraphicsFacts& f) { f.gallium_driver = "llvmpipe"; }, true},
      {"a hardware Gallium driver forced", [](GraphicsFacts& f) { f.gallium_driver = "radeonsi"; },
       false},
      {"NVIDIA's driver", [](GraphicsFacts& f) { f.nvidia_driver = true; }, true},
      {"the processor asked for", [](GraphicsFacts& f) { f.requested = "processor"; }, true},
      {"the GPU asked for on Xvfb",
       [](GraphicsFacts& f) {
         // Empty facts alone give processor drawing, as the Xvfb row shows, so false here proves
         // that the request overrides them.
         f = GraphicsFacts{};
         f.requested = "gpu";
       },
       false},
      {"an unknown request is no request",
       [](GraphicsFacts& f) {
         // The same empty facts, yet the result stays true: the word is not taken for "gpu".
         f = GraphicsFacts{};
         f.requested = "fast";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy per row, because the change edits it in place.
    GraphicsFacts facts = gpu_machine();
    c.change(facts);
    const PageDrawing drawing = choose_page_drawing(facts);
    EXPECT_EQ(drawing.processor_drawn, c.processor_drawn);
    // The log line prints the reason in brackets, so an empty one would leave it without a why.
    EXPECT_FALSE(drawing.reason.empty());
  }
}

TEST(PageDrawing, TheLogSaysWhichWayAndWhy) {
  EXPECT_EQ(page_drawing_log_line(choose_page_drawing(GraphicsFacts{})),
            "Page drawing: by the processor (no graphics driver this program may use)");
  EXPECT_EQ(page_drawing_log_line(choose_page_drawing(gpu_machine())),
            "Page drawing: composited by the graphics processor (a graphics driver with direct "
            "rendering)");
}

}  // namespace
}  // namespace fernwalk
