/*
 * Compares the graphics facts gathered for X11 with what the test sets in the environment and
 * finds on the machine itself.
 */
#include "platform/gtk/x11_graphics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "gtk_test_support.h"

namespace fernwalk {
namespace {

// With the error argument a missing /dev/dri yields an empty range instead of an exception, so the
// answer is false. A node counts only if this user may both read and write it.
bool any_usable_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0 &&
        access(entry.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

// The tests' display is Xvfb, which has no direct rendering; the rest is this machine's.
TEST(X11GraphicsFacts, TellWhatTheMachineAndTheDisplayHave) {
  FERNWALK_REQUIRE_DISPLAY();
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  setenv("FERNWALK_PAGE_DRAWING", "gpu", 1);
  const GraphicsFacts facts = x11_graphics_facts();
  EXPECT_EQ(facts.libgl_always_software, "1");
  EXPECT_EQ(facts.gallium_driver, "llvmpipe");
  EXPECT_EQ(facts.requested, "gpu");
  EXPECT_FALSE(facts.direct_rendering);
  EXPECT_EQ(facts.render_node, any_usable_render_node());
  EXPECT_EQ(facts.nvidia_driver, std::filesystem::exists("/proc/driver/nvidia/version"));

  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  unsetenv("GALLIUM_DRIVER");
  unsetenv("FERNWALK_PAGE_DRAWING");
  // Asked again after the variables are gone: the facts follow the current environment, and an
  // unset variable reads as empty text.
  const GraphicsFacts plain = x11_graphics_facts();
  EXPECT_EQ(plain.libgl_always_software, "");
  EXPECT_EQ(plain.requested, "");
}

}  // namespace
}  // namespace fernwalk
