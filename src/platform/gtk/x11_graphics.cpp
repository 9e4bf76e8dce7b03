#include "platform/gtk/x11_graphics.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fernwalk {

namespace {

// Unset and empty variables both give an empty string; a null pointer must not reach std::string.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The first render node (/dev/dri/renderD*) this process may open; empty when there is none.
std::string usable_render_node() {
  DIR* folder = opendir("/dev/dri");
  if (folder == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
    const std::string path = std::string("/dev/dri/") + entry->d_name;
    if (access(path.c_str(), R_OK | W_OK) == 0) {
      found = path;
      break;
    }
  }
  closedir(folder);
  return found;
}

bool has_extension(Display* display, const char* name) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  return XQueryExtension(display, name, &opcode, &event, &error) != 0;
}

// Where the names of the switches set by the program go, for the copies it starts.
constexpr char switches_list[] = "FERNWALK_GRAPHICS_SWITCHES";

std::vector<std::string>& variables_set() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

GraphicsFacts x11_graphics_facts() {
  GraphicsFacts facts;
  facts.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = environment("GALLIUM_DRIVER");
  facts.requested = environment("FERNWALK_PAGE_DRAWING");
  facts.render_node = !usable_render_node().empty();
  if (Display* x = XOpenDisplay(nullptr)) {
    facts.direct_rendering = has_extension(x, "DRI3") || has_extension(x, "DRI2");
    XCloseDisplay(x);
  }
  facts.nvidia_driver = access("/proc/driver/nvidia/version", F_OK) == 0;
  return facts;
}

void keep_graphics_out_of_this_process() {
  // No render node: a path that names no graphics device, so WebKit finds none, as it would
  // have through its own EGL display.
  std::string render_node = usable_render_node();
  if (render_node.empty()) render_node = "/dev/null";
  const std::pair<const char*, std::string> switches[] = {
      // GTK 3's own switch: no GLX or EGL context for the program's windows.
      {"GDK_GL", "disable"},
      // Pages drawn by the processor in every web view; otherwise WebKit probes the display's
      // OpenGL when it makes the first web view.
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      // Frames come over shared memory as drawn by the processor; otherwise WebKit opens an EGL
      // display (Mesa's driver and its LLVM) to see which DMA-BUF buffers it could take.
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      // The render node handed to the web process, which WebKit would otherwise find through an
      // EGL display of its own.
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", render_node},
  };
  // A copy this one starts (a restart, an update) inherits the switches; the list of them tells
  // it that they are the program's, not the user's.
  const std::string inherited = ":" + environment(switches_list) + ":";
  std::vector<std::string>& set = variables_set();
  std::string list;
  for (const auto& [name, value] : switches) {
    const bool ours = inherited.find(std::string(":") + name + ":") != std::string::npos;
    if (std::getenv(name) != nullptr && !ours) continue;
    setenv(name, value.c_str(), 1);
    set.emplace_back(name);
    list += list.empty() ? name : std::string(":") + name;
  }
  setenv(switches_list, list.c_str(), 1);
  set.emplace_back(switches_list);
}

const std::vector<std::string>& graphics_variables_set() { return variables_set(); }

}  // namespace fernwalk
