/*
 * Gathers graphics facts from environment variables, device files and the X server into one
 * structure, leaving their interpretation to the caller.
 */
#include "platform/gtk/x11_graphics.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace fernwalk {

namespace {

// Unset and empty variables both give an empty string; a null pointer must not reach std::string.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool usable_render_node() {
  DIR* folder = opendir("/dev/dri");
  if (folder == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
    const std::string path = std::string("/dev/dri/") + entry->d_name;
    // A node counts only if this process may read and write it; break, not return, so that the
    // folder is still closed.
    if (access(path.c_str(), R_OK | W_OK) == 0) {
      found = true;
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

}  // namespace

GraphicsFacts x11_graphics_facts() {
  GraphicsFacts facts;
  facts.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = environment("GALLIUM_DRIVER");
  facts.requested = environment("FERNWALK_PAGE_DRAWING");
  facts.render_node = usable_render_node();
  GdkDisplay* display = gdk_display_get_default();
  // The Xlib display exists only under GDK's X11 backend; with another backend or no display,
  // direct_rendering keeps its initial value.
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    facts.direct_rendering = has_extension(x, "DRI3") || has_extension(x, "DRI2");
  }
  // F_OK tests existence only; the file is not read.
  facts.nvidia_driver = access("/proc/driver/nvidia/version", F_OK) == 0;
  return facts;
}

}  // namespace fernwalk
