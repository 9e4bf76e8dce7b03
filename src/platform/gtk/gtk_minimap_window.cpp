#include "platform/gtk/gtk_minimap_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gtk/x11_windows.h"

namespace fernwalk {

namespace {

void add_rounded(cairo_region_t* region, const RoundedRect& shape) {
  const std::int32_t width = shape.right - shape.left;
  const std::int32_t height = shape.bottom - shape.top;
  if (width <= 0 || height <= 0) return;
  const std::int32_t radius = std::clamp(shape.radius, 0, std::min(width, height) / 2);
  // The straight middle in one piece, the rounded rows above and below it one row each.
  const cairo_rectangle_int_t middle{shape.left, shape.top + radius, width, height - 2 * radius};
  cairo_region_union_rectangle(region, &middle);
  for (std::int32_t row = 0; row < radius; ++row) {
    // The distance of this row's centre from the corner circle's centre, upwards.
    const double dy = radius - (row + 0.5);
    const double half = std::sqrt(std::max(0.0, double(radius) * radius - dy * dy));
    // Pixels whose centre lies within the circle: inset = the first such column.
    const auto inset = static_cast<std::int32_t>(std::ceil(radius - half - 0.5));
    const std::int32_t row_width = width - 2 * inset;
    if (row_width <= 0) continue;
    const cairo_rectangle_int_t top{shape.left + inset, shape.top + row, row_width, 1};
    const cairo_rectangle_int_t bottom{shape.left + inset, shape.bottom - 1 - row, row_width, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
}

// Steam Deck's Game Mode (gamescope) composites one outside window over the game: the one that
// carries this property. Set only while the mini-map is shown, so that a hidden mini-map never
// holds that place.
void mark_as_external_overlay(GtkWidget* widget, bool shown) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const Window xid = GDK_WINDOW_XID(gdk_window);
  const Atom property = XInternAtom(display, "GAMESCOPE_EXTERNAL_OVERLAY", False);
  if (shown) {
    const long one = 1;
    XChangeProperty(display, xid, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&one), 1);
  } else {
    XDeleteProperty(display, xid, property);
  }
}

}  // namespace

cairo_region_t* region_of_rounded_rects(const std::vector<RoundedRect>& shapes) {
  cairo_region_t* region = cairo_region_create();
  for (const RoundedRect& shape : shapes) add_rounded(region, shape);
  return region;
}

GtkMinimapWindow::GtkMinimapWindow(std::shared_ptr<GtkLoop> loop, const char* title,
                                   WebKitHostOptions page) {
  // Override-redirect: window managers leave it alone. A managed "keep above" window goes below
  // a focused fullscreen game, and some managers place it where they like instead of at its
  // corner; an unmanaged one stays where it is put, in front, and is never given the focus.
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, title);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  // Transparent where the page is: an RGBA visual when the screen has one, and no background
  // painted by GTK.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_widget_set_app_paintable(window_, TRUE);
  // The window cannot be closed by the user: a close request is refused.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
  gtk_widget_realize(window_);
  set_shape({});
  page.transparent = true;
  browser_ = std::make_unique<WebKitBrowserHost>(std::move(loop), window_, page);
}

GtkMinimapWindow::~GtkMinimapWindow() {
  browser_.reset();
  gtk_widget_destroy(window_);
}

WindowId GtkMinimapWindow::id() const { return x11_window_of(window_); }

bool GtkMinimapWindow::screen_rect(WindowRect& rect) const {
  if (rect_.width <= 0) return false;
  rect = rect_;
  return true;
}

void GtkMinimapWindow::set_shape(const std::vector<RoundedRect>& shapes) {
  cairo_region_t* region = region_of_rounded_rects(shapes);
  std::vector<XRectangle> rects;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                     static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
  }
  cairo_region_destroy(region);
  // Straight to the server: GDK leaves the bounding shape of a toplevel with an RGBA visual
  // alone, and an X window keeps its shapes while it is hidden, moved or resized.
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const Window xid = GDK_WINDOW_XID(gdk_window);
  for (int kind : {ShapeBounding, ShapeInput}) {
    XShapeCombineRectangles(display, xid, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, YXBanded);
  }
  // In force before anything else happens: a click a moment later must already go through.
  XSync(display, False);
}

void GtkMinimapWindow::show_at(const WindowRect& rect) {
  GtkWindow* window = GTK_WINDOW(window_);
  rect_ = rect;
  rect_.width = std::max(1, rect.width);
  rect_.height = std::max(1, rect.height);
  // `rect` is in device pixels, GTK's window calls take logical ones; the shape stays in device
  // pixels (it goes to the X window itself).
  const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
  const int width = std::max(1, rect_.width / scale);
  const int height = std::max(1, rect_.height / scale);
  // Exactly this size: a web view would otherwise ask for more or less room.
  gtk_widget_set_size_request(window_, width, height);
  gtk_window_resize(window, width, height);
  gtk_window_move(window, rect_.left / scale, rect_.top / scale);
  if (!gtk_widget_get_visible(window_)) {
    mark_as_external_overlay(window_, true);
    gtk_widget_show(window_);
  } else if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    // Back above the windows raised since (a game that restacked itself); raising does not
    // activate.
    gdk_window_raise(gdk_window);
  }
}

void GtkMinimapWindow::hide() {
  gtk_widget_hide(window_);
  mark_as_external_overlay(window_, false);
}

bool GtkMinimapWindow::is_visible() const { return gtk_widget_get_visible(window_) != FALSE; }

}  // namespace fernwalk
