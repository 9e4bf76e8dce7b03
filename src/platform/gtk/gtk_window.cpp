#include "platform/gtk/gtk_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/gtk_monitors.h"
#include "platform/gtk/x11_windows.h"

namespace fernwalk {

namespace {

// A window's outer rectangle on the screen: with its frame when decorated, else its own. (Without
// a frame GDK would still count the one the window manager last announced in _NET_FRAME_EXTENTS,
// which mutter leaves in place when the frame goes.)
GdkRectangle outer_extents(GtkWidget* window, GdkWindow* gdk_window) {
  GdkRectangle outer;
  if (gtk_window_get_decorated(GTK_WINDOW(window))) {
    gdk_window_get_frame_extents(gdk_window, &outer);
    return outer;
  }
  gdk_window_get_origin(gdk_window, &outer.x, &outer.y);
  outer.width = gdk_window_get_width(gdk_window);
  outer.height = gdk_window_get_height(gdk_window);
  return outer;
}

// The main window's background: what shows before the page has painted and around it.
constexpr const char* window_css = "window.fernwalk-main { background-color: rgb(18, 21, 17); }";

std::uint32_t event_time(GtkWidget* window) {
  // A real server time stamp: window managers refuse focus requests stamped "now" (0) from
  // programs that are not in the foreground.
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    return gdk_x11_get_server_time(gdk_window);
  }
  return GDK_CURRENT_TIME;
}

}  // namespace

struct GtkMainWindow::TimerData {
  GtkMainWindow* window;
  std::uint32_t id;
};

struct GtkMainWindow::Signals {
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (self->events_.on_close) self->events_.on_close();
    return TRUE;  // never destroyed by a close request
  }

  static gboolean state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->update_state();
    return FALSE;
  }

  static gboolean map_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    self->apply_pending_outer_size();
    // A window manager frames a window as it maps it, and the events before that may have
    // spent every try on sizes it had already left (a busy machine): a showing starts afresh.
    if (!self->target_met_) self->target_tries_ = kTargetTries;
    self->pursue_target();
    self->update_state();
    return FALSE;
  }

  static gboolean unmap_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkMainWindow*>(data)->update_state();
    return FALSE;
  }

  static void scale_changed(GtkWidget*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    self->update_rect();
    if (self->events_.on_scale_changed) self->events_.on_scale_changed();
  }

  static gboolean configure_event(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    self->pursue_target();
    self->update_state();
    return FALSE;
  }

  static gboolean focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (self->events_.on_activated) self->events_.on_activated();
    return FALSE;
  }

  static gboolean focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (self->events_.on_deactivated) self->events_.on_deactivated();
    return FALSE;
  }

  static gboolean timer(gpointer data) {
    auto* timer = static_cast<TimerData*>(data);
    GtkMainWindow* self = timer->window;
    const std::uint32_t id = timer->id;
    // A copy: the handler may kill or restart this timer, or set other ones.
    std::function<void(std::uint32_t)> on_timer = self->events_.on_timer;
    if (on_timer) on_timer(id);
    return G_SOURCE_CONTINUE;
  }
};

GtkMainWindow::GtkMainWindow(std::shared_ptr<GtkLoop> loop, MessageHandler handler,
                             GtkWindowEvents events)
    : loop_(std::move(loop)),
      handler_(std::make_shared<MessageHandler>(std::move(handler))),
      events_(std::move(events)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Fernwalk");
  if (GdkPixbuf* icon = fernwalk_icon()) gtk_window_set_icon(GTK_WINDOW(window_), icon);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, window_css, -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(window_);
  gtk_style_context_add_class(style, "fernwalk-main");
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  gtk_widget_add_events(window_, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_event), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(Signals::state_event), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(Signals::map_event), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(Signals::unmap_event), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::configure_event), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(Signals::scale_changed), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(Signals::focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(Signals::focus_out), this);
}

GtkMainWindow::~GtkMainWindow() {
  for (const auto& [id, source] : timers_) g_source_remove(source);
  timers_.clear();
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  handler_.reset();
}

GtkWindow* GtkMainWindow::gtk_window() const { return GTK_WINDOW(window_); }

GtkWidget* GtkMainWindow::widget() const { return window_; }

void GtkMainWindow::set_minimum_size(int width, int height) {
  min_width_ = width;
  min_height_ = height;
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void GtkMainWindow::place(const WindowRect& device_placed) {
  const WindowRect placed = logical_pixels(device_placed, gtk_widget_get_scale_factor(window_));
  // The outer size is wanted; until the frame is known (after mapping) the client area gets it.
  gtk_window_set_gravity(GTK_WINDOW(window_), GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(GTK_WINDOW(window_), placed.left, placed.top);
  gtk_window_resize(GTK_WINDOW(window_), placed.width, placed.height);
  wanted_ = placed;
  outer_size_pending_ = true;
}

void GtkMainWindow::apply_pending_outer_size() {
  if (!outer_size_pending_) return;
  outer_size_pending_ = false;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr) return;
  const GdkRectangle frame = outer_extents(window_, gdk_window);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const int extra_width = frame.width - width;
  const int extra_height = frame.height - height;
  if (extra_width > 0 || extra_height > 0) {
    gtk_window_resize(GTK_WINDOW(window_), wanted_.width - extra_width,
                      wanted_.height - extra_height);
  }
}

void GtkMainWindow::update_rect() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr || !gtk_widget_get_mapped(window_)) return;
  const GdkRectangle frame = outer_extents(window_, gdk_window);
  std::lock_guard<std::mutex> guard(rect_mutex_);
  rect_ = {frame.x, frame.y, frame.width, frame.height};
  rect_scale_ = gtk_widget_get_scale_factor(window_);
  rect_known_ = true;
  if (!minimized_ && !maximized_ && gtk_window_get_decorated(GTK_WINDOW(window_))) {
    normal_rect_ = rect_;
  }
}

void GtkMainWindow::update_state() {
  visible_ = gtk_widget_get_visible(window_) != FALSE;
  update_rect();
  if (events_.on_visibility_changed) events_.on_visibility_changed();
}

bool GtkMainWindow::is_visible() const { return visible_; }

bool GtkMainWindow::is_minimized() const { return minimized_; }

bool GtkMainWindow::is_maximized() const { return maximized_; }

bool GtkMainWindow::screen_rect(WindowRect& rect) const {
  std::lock_guard<std::mutex> guard(rect_mutex_);
  if (!rect_known_) return false;
  rect = device_pixels(rect_, rect_scale_);
  return true;
}

bool GtkMainWindow::post_message(std::uint32_t message, std::uintptr_t wparam) {
  std::weak_ptr<MessageHandler> handler = handler_;
  return loop_->post([handler, message, wparam] {
    if (std::shared_ptr<MessageHandler> live = handler.lock()) (*live)(message, wparam);
  });
}

void GtkMainWindow::set_topmost(bool on) {
  if (!loop_->on_loop_thread()) {
    std::weak_ptr<MessageHandler> alive = handler_;
    loop_->post([this, alive, on] {
      if (alive.lock()) set_topmost(on);
    });
    return;
  }
  gtk_window_set_keep_above(GTK_WINDOW(window_), on ? TRUE : FALSE);
}

void GtkMainWindow::show(bool activate) {
  if (hidden_position_known_) {
    gtk_window_move(GTK_WINDOW(window_), hidden_left_, hidden_top_);
    hidden_position_known_ = false;
  }
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), activate ? TRUE : FALSE);
  // Only the window itself: a child the program has hidden (the web view) stays hidden.
  gtk_widget_show(window_);
  if (activate && !minimized_) {
    gtk_window_present_with_time(GTK_WINDOW(window_), event_time(window_));
  }
  // The events that follow (map, state) report the change; the flag is right at once.
  visible_ = true;
}

void GtkMainWindow::hide() {
  // X11 forgets where an unmapped window was; it comes back there when shown again.
  if (gtk_widget_get_visible(window_)) {
    gtk_window_get_position(GTK_WINDOW(window_), &hidden_left_, &hidden_top_);
    hidden_position_known_ = true;
  }
  gtk_widget_hide(window_);
  visible_ = false;
}

void GtkMainWindow::restore() { gtk_window_deiconify(GTK_WINDOW(window_)); }

void GtkMainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void GtkMainWindow::maximize() { gtk_window_maximize(GTK_WINDOW(window_)); }

void GtkMainWindow::bring_to_front() {
  gtk_window_present_with_time(GTK_WINDOW(window_), event_time(window_));
  // Those who ask next whether it is in front get the window manager's answer, not the old one.
  if (gtk_widget_get_realized(window_)) x11_wait_until_active(id(), 200);
}

void GtkMainWindow::set_timer(std::uint32_t id, std::uint32_t milliseconds) {
  kill_timer(id);
  auto* data = new TimerData{this, id};
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, Signals::timer, data,
                                   [](gpointer p) { delete static_cast<TimerData*>(p); });
}

void GtkMainWindow::kill_timer(std::uint32_t id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  g_source_remove(found->second);
  timers_.erase(found);
}

WindowId GtkMainWindow::id() const { return x11_window_of(window_); }

bool GtkMainWindow::decorated() const {
  return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
}

void GtkMainWindow::set_decorated(bool on) {
  if (decorated() == on) return;
  gtk_window_set_decorated(GTK_WINDOW(window_), on ? TRUE : FALSE);
  GdkGeometry hints{};
  hints.min_width = on ? min_width_ : 1;
  hints.min_height = on ? min_height_ : 1;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void GtkMainWindow::set_opacity(std::uint8_t alpha) {
  // The window manager (or compositor) reads _NET_WM_WINDOW_OPACITY, which GTK sets from this.
  gtk_widget_set_opacity(window_, alpha / 255.0);
}

// The in-game view's rectangles are device pixels; GTK's window calls count logical ones.
void GtkMainWindow::move_to(const WindowRect& device_rect) {
  const WindowRect rect = logical_pixels(device_rect, gtk_widget_get_scale_factor(window_));
  GtkWindow* window = GTK_WINDOW(window_);
  if (maximized_) gtk_window_unmaximize(window);
  gtk_window_set_keep_above(window, TRUE);
  // Shown next, it stays here rather than going back to where it was hidden.
  hidden_position_known_ = false;
  // Where it is stays what the window system last reported: a window manager may place it
  // elsewhere, and the in-game view tells the page when it does.
  go_to(rect);
}

void GtkMainWindow::go_to(const WindowRect& outer) {
  target_ = outer;
  target_tries_ = kTargetTries;
  target_met_ = false;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(window, outer.left, outer.top);
  gtk_window_resize(window, std::max(1, outer.width), std::max(1, outer.height));
  pursue_target();
}

void GtkMainWindow::pursue_target() {
  if (target_tries_ == 0) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr || !gtk_widget_get_mapped(window_)) return;
  const GdkRectangle frame = outer_extents(window_, gdk_window);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // Just after mapping, a decorated window may not have its frame yet: the client area alone
  // then matches the wanted outer rectangle, and the frame comes on top of it.
  const bool frame_pending = decorated() && frame.width == width && frame.height == height;
  if (!frame_pending && frame.x == target_.left && frame.y == target_.top &&
      frame.width == target_.width && frame.height == target_.height) {
    target_tries_ = 0;
    target_met_ = true;
    return;
  }
  --target_tries_;
  // A frame that comes or goes, and the size hints that change with it, reach the window
  // manager after the size asked for: ask again, for the client area that makes this frame
  // the wanted outer rectangle.
  const int extra_width = decorated() ? std::max(0, frame.width - width) : 0;
  const int extra_height = decorated() ? std::max(0, frame.height - height) : 0;
  gtk_window_move(GTK_WINDOW(window_), target_.left, target_.top);
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, target_.width - extra_width),
                    std::max(1, target_.height - extra_height));
}

std::int32_t GtkMainWindow::dpi() const {
  return std::max(1, gtk_widget_get_scale_factor(window_)) * 96;
}

GameViewWindow::Placement GtkMainWindow::placement() const {
  Placement placed;
  {
    std::lock_guard<std::mutex> guard(rect_mutex_);
    placed.normal = normal_rect_;
  }
  placed.normal = device_pixels(placed.normal, gtk_widget_get_scale_factor(window_));
  placed.shown = minimized_ ? Shown::minimized : maximized_ ? Shown::maximized : Shown::normal;
  return placed;
}

void GtkMainWindow::set_placement(const WindowRect& device_normal, Show state) {
  const WindowRect normal = logical_pixels(device_normal, gtk_widget_get_scale_factor(window_));
  GtkWindow* window = GTK_WINDOW(window_);
  if (state != Show::maximized && maximized_) gtk_window_unmaximize(window);
  if (normal.width > 0 && normal.height > 0) {
    go_to(normal);
    // Where show() puts the window back, now or at the next showing.
    hidden_left_ = normal.left;
    hidden_top_ = normal.top;
    hidden_position_known_ = true;
    std::lock_guard<std::mutex> guard(rect_mutex_);
    normal_rect_ = normal;
  }
  switch (state) {
    case Show::hidden:
      if (gtk_widget_get_visible(window_)) {
        gtk_widget_hide(window_);
        visible_ = false;
      }
      break;
    case Show::minimized_quietly:
      show(false);
      gtk_window_iconify(window);
      break;
    case Show::maximized:
      gtk_window_maximize(window);
      show(false);
      break;
    case Show::normal_quietly: show(false); break;
  }
}

void GtkMainWindow::place_behind(WindowId other) { x11_stack_below(id(), other); }

}  // namespace fernwalk
