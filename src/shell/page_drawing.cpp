#include "shell/page_drawing.h"

#include <string_view>

#include "foundation/ascii_case.h"

namespace fernwalk {

namespace {

// As Mesa reads its switches: these words turn one on, anything else (unset, "0", "no") leaves it
// off.
bool is_set(const std::string& value) {
  for (const std::string_view on : {"1", "true", "y", "yes"}) {
    if (equals_ignore_case(value, on)) return true;
  }
  return false;
}

// Mesa's renderers that run on the processor.
bool is_software_driver(const std::string& name) {
  return name == "llvmpipe" || name == "softpipe" || name == "swr" || name == "lavapipe";
}

}  // namespace

PageDrawing choose_page_drawing(const GraphicsFacts& facts) {
  if (facts.requested == "processor") return {true, "asked for (FERNWALK_PAGE_DRAWING)"};
  if (facts.requested == "gpu") return {false, "asked for (FERNWALK_PAGE_DRAWING)"};
  if (is_set(facts.libgl_always_software)) return {true, "OpenGL is forced to software"};
  if (is_software_driver(facts.gallium_driver)) {
    return {true, "OpenGL is forced to " + facts.gallium_driver};
  }
  // NVIDIA's driver and WebKitGTK's DMABUF renderer are known to leave the page blank or black
  // on many driver versions; drawn by the processor the page is always there.
  if (facts.nvidia_driver) return {true, "NVIDIA's driver, whose compositing leaves pages blank"};
  if (!facts.render_node) return {true, "no graphics driver this program may use"};
  if (!facts.direct_rendering) return {true, "the display offers no direct rendering"};
  return {false, "a graphics driver with direct rendering"};
}

std::string page_drawing_log_line(const PageDrawing& drawing) {
  return std::string("Page drawing: ") +
         (drawing.processor_drawn ? "by the processor" : "composited by the graphics processor") +
         " (" + drawing.reason + ")";
}

}  // namespace fernwalk
