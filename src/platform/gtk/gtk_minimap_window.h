// The mini-map's window on GTK 3 under X11: an override-redirect window, which no window manager
// moves, decorates, lists or stacks below a fullscreen game, and which never takes the keyboard
// focus. Its RGBA visual and
// app-paintable background let the transparent page show what lies behind it (with a
// compositor); its shape and input shape, made of rounded rectangles, cut away everything else,
// so that only those shapes are drawn and clicked and every other click reaches the window below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/webkit_host.h"
#include "platform/overlay_desktop.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_region cairo_region_t;

namespace fernwalk {

// The union of `shapes` as a region of whole pixels: a pixel belongs to a rounded corner when
// its centre lies inside the quarter circle (a radius above half the shorter side counts as
// that half). Empty shapes add nothing. The caller owns the result (cairo_region_destroy).
cairo_region_t* region_of_rounded_rects(const std::vector<RoundedRect>& shapes);

class GtkMinimapWindow : public MinimapWindow {
 public:
  // Creates the window, hidden, with an empty shape (nothing drawn, nothing clicked), and its
  // web view made as `page` says (the main page's data, drawing and web process) with a
  // transparent background. Window thread only (after init_gtk), as is everything below.
  GtkMinimapWindow(std::shared_ptr<GtkLoop> loop, const char* title, WebKitHostOptions page);
  ~GtkMinimapWindow() override;
  GtkMinimapWindow(const GtkMinimapWindow&) = delete;
  GtkMinimapWindow& operator=(const GtkMinimapWindow&) = delete;

  GtkWidget* widget() const { return window_; }

  WindowId id() const override;
  BrowserHost& browser() override { return *browser_; }
  void show_at(const WindowRect& rect) override;
  void hide() override;
  bool screen_rect(WindowRect& rect) const override;
  void set_shape(const std::vector<RoundedRect>& shapes) override;

  bool is_visible() const;

 private:
  GtkWidget* window_ = nullptr;
  std::unique_ptr<WebKitBrowserHost> browser_;
  WindowRect rect_;
};

}  // namespace fernwalk
