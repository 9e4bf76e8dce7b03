// What the machine says about drawing with a graphics processor, gathered by the windowing
// backend before it makes a web view. Facts only: what they mean for the page is decided above.
#pragma once

#include <string>

namespace fernwalk {

struct GraphicsFacts {
  std::string libgl_always_software;  // the environment's LIBGL_ALWAYS_SOFTWARE, empty when unset
  std::string gallium_driver;         // GALLIUM_DRIVER: Mesa's choice of driver, when forced
  std::string requested;              // FERNWALK_PAGE_DRAWING: "gpu" or "processor" to force one
  // A render node (/dev/dri/renderD*) this process may open: a graphics driver it can use.
  bool render_node = false;
  // The display server offers direct rendering (X11's DRI3 or DRI2); Xvfb offers neither.
  bool direct_rendering = false;
  // NVIDIA's own kernel driver is loaded (/proc/driver/nvidia/version exists).
  bool nvidia_driver = false;
};

}  // namespace fernwalk
