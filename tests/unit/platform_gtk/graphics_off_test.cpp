// A test program of its own: the switches must be in place before GTK starts, once per process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/webkit_host.h"
#include "platform/gtk/x11_graphics.h"
#include "support/temp_folder.h"
#include "unit/platform_gtk/gtk_test_support.h"

namespace fernwalk {
namespace {

using testing::run_until;

class Loads : public WebViewEvents {
 public:
  bool loaded = false;
  bool navigation_starting(const NavigationStart&) override { return true; }
  void new_window_requested(const std::string&) override {}
  void content_loading() override {}
  void navigation_completed(const NavigationEnd& end) override { loaded = end.success; }
  PermissionState permission_requested(const std::string&, PermissionKind) override {
    return PermissionState::deny;
  }
  void process_failed(std::int32_t) override {}
};

// The shared objects this process has mapped whose names contain `part`.
std::vector<std::string> mapped(const std::string& part) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(part, slash) != std::string::npos) {
      found.push_back(line.substr(slash));
    }
  }
  return found;
}

// Mesa's EGL, its driver (swrast_dri) with its LLVM and its GLX stay in the web process that
// draws; the program's own process, which only shows what the web process drew, maps none.
TEST(PagesDrawnByTheProcessor, LeaveOpenGlToTheWebProcess) {
  unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  // The user's own choice is kept; a switch the copy before this one set is the program's.
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD200", 1);
  setenv("GDK_GL", "disable", 1);
  setenv("FERNWALK_GRAPHICS_SWITCHES", "GDK_GL", 1);
  keep_graphics_out_of_this_process();
  FERNWALK_REQUIRE_DISPLAY();
  EXPECT_EQ(
      graphics_variables_set(),
      (std::vector<std::string>{"GDK_GL", "WEBKIT_DISABLE_COMPOSITING_MODE",
                                "WEBKIT_DISABLE_DMABUF_RENDERER", "FERNWALK_GRAPHICS_SWITCHES"}));
  EXPECT_STREQ(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/dri/renderD200");
  EXPECT_STREQ(std::getenv("FERNWALK_GRAPHICS_SWITCHES"),
               "GDK_GL:WEBKIT_DISABLE_COMPOSITING_MODE:WEBKIT_DISABLE_DMABUF_RENDERER");

  const std::shared_ptr<GtkLoop> loop = GtkLoop::create();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const fernwalk::testing::TempFolder folder;
  {
    WebKitBrowserHost page(loop, window, WebKitHostOptions{folder / "web", false, true});
    Loads events;
    page.set_events(events);
    gtk_widget_show(window);
    page.set_html("<!doctype html><p>drawn</p>");
    ASSERT_TRUE(run_until([&] { return events.loaded; }));
    testing::run_for(std::chrono::milliseconds(500));  // the first picture reaches the window
    EXPECT_EQ(mapped("swrast_dri"), std::vector<std::string>{});
    EXPECT_EQ(mapped("libLLVM"), std::vector<std::string>{});
    EXPECT_EQ(mapped("libEGL_mesa"), std::vector<std::string>{});
    EXPECT_EQ(mapped("libGLX_mesa"), std::vector<std::string>{});
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace fernwalk
