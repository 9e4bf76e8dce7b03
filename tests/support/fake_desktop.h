// A desktop window whose state the test sets directly.
#pragma once

#include "platform/desktop.h"

namespace fernwalk::testing {

class FakeDesktopWindow : public DesktopWindow {
 public:
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool rect_readable = true;
  WindowRect rect{100, 50, 1280, 800};

  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  bool is_maximized() const override { return maximized; }
  bool screen_rect(WindowRect& out) const override {
    if (!rect_readable) return false;
    out = rect;
    return true;
  }
};

}  // namespace fernwalk::testing
