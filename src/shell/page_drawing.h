// Whether the app page's web view draws with the processor or composites with the graphics
// processor. Composited through a software renderer (a virtual machine, Xvfb: Mesa's llvmpipe)
// the page costs many times the processor time, falls behind a page that changes ten times a
// second and may go on showing the previous document after a navigation; drawn by the processor
// the map and its panels cost little. With a real graphics driver, compositing is what the web
// view is made for and spares the processor.
#pragma once

#include <string>

#include "platform/graphics.h"

namespace fernwalk {

struct PageDrawing {
  bool processor_drawn = false;
  std::string reason;  // for the log: why this way
};

PageDrawing choose_page_drawing(const GraphicsFacts& facts);

// "Page drawing: by the processor (no graphics driver: Xvfb)"-like line for the log.
std::string page_drawing_log_line(const PageDrawing& drawing);

}  // namespace fernwalk
