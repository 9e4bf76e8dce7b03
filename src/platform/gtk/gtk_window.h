// The main window on GTK 3: a top-level GtkWindow titled "Fernwalk" in the program's dark
// background colour, which hosts the web view. It is hidden and shown, never destroyed by the
// user: a close request only reports itself. Posted app messages and the window's own events
// reach the program through the callbacks given at construction, on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/desktop.h"
#include "platform/gtk/gtk_loop.h"
#include "platform/overlay_desktop.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace fernwalk {

// What the window reports, on the window thread. Any of them may be empty.
struct GtkWindowEvents {
  // The user (or the window manager) asked to close the window; it stays as it is.
  std::function<void()> on_close;
  // Shown, hidden, minimised, restored, maximised, moved or resized.
  std::function<void()> on_visibility_changed;
  // The window got the keyboard focus.
  std::function<void()> on_activated;
  // The window lost the keyboard focus.
  std::function<void()> on_deactivated;
  // Timer `id` (set_timer) is due.
  std::function<void(std::uint32_t id)> on_timer;
  // The window is drawn at another scale (it moved to another monitor, or the monitor's scale
  // changed): its rectangle in the desktop's pixels changed with it.
  std::function<void()> on_scale_changed;
};

// It is also the in-game view (GameViewWindow): undecorated, keep-above, translucent and sized
// to the game's client area while the view is open.
class GtkMainWindow : public DesktopWindow, public GameViewWindow {
 public:
  // Runs a posted app message on the window thread; what it returns is not used by posting.
  using MessageHandler = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wparam)>;

  // Creates the window, not yet shown. Window thread only (after init_gtk).
  GtkMainWindow(std::shared_ptr<GtkLoop> loop, MessageHandler handler, GtkWindowEvents events);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  // The GtkWindow, for the web view to live in and for message boxes to belong to.
  GtkWindow* gtk_window() const;
  GtkWidget* widget() const;

  // Places the window at `placed` before it is first shown: an outer (frame) rectangle, as
  // screen_rect reports it, in the desktop's (device) pixels.
  void place(const WindowRect& placed);

  // The smallest size the user may give the window; none until the program sets one.
  void set_minimum_size(int width, int height);

  bool is_visible() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  // The outer rectangle, frame included, as last reported by the window system.
  bool screen_rect(WindowRect& rect) const override;
  bool post_message(std::uint32_t message, std::uintptr_t wparam) override;
  // Callable from any thread: from another one it is posted to the window thread.
  void set_topmost(bool on) override;
  void show(bool activate) override;
  void hide() override;
  void restore() override;
  void minimize() override;
  void maximize() override;
  void bring_to_front() override;
  void set_timer(std::uint32_t id, std::uint32_t milliseconds) override;
  void kill_timer(std::uint32_t id) override;

  // The in-game view's operations, in device pixels (GTK's logical ones times the scale
  // factor). Window thread only.
  WindowId id() const override;
  bool decorated() const override;
  // Without its frame the window also drops its smallest size, which is the desktop window's
  // only while it has one.
  void set_decorated(bool on) override;
  void set_opacity(std::uint8_t alpha) override;
  void move_to(const WindowRect& device_rect) override;
  std::int32_t dpi() const override;
  Placement placement() const override;
  void set_placement(const WindowRect& device_normal, Show state) override;
  void place_behind(WindowId other) override;

 private:
  struct Signals;
  struct TimerData;
  void update_state();
  void update_rect();
  void apply_pending_outer_size();
  // Moves and sizes the window so that its outer rectangle becomes `outer`, and keeps asking
  // (a few times, as the window's configuration changes) until the window manager agrees.
  void go_to(const WindowRect& outer);
  void pursue_target();

  std::shared_ptr<GtkLoop> loop_;
  // Posted messages hold only a weak reference, so those still queued when the window goes
  // away are dropped instead of reaching a destroyed window.
  std::shared_ptr<MessageHandler> handler_;
  GtkWindowEvents events_;
  GtkWidget* window_ = nullptr;
  std::map<std::uint32_t, unsigned> timers_;  // id -> GLib source id

  // What other threads may ask, kept up to date from the window's events.
  std::atomic<bool> visible_{false};
  std::atomic<bool> minimized_{false};
  std::atomic<bool> maximized_{false};
  mutable std::mutex rect_mutex_;
  WindowRect rect_;  // GDK's logical pixels, at this scale factor
  int rect_scale_ = 1;
  bool rect_known_ = false;
  // The last outer rectangle in the normal state (neither minimised nor maximised, framed).
  WindowRect normal_rect_;
  WindowRect target_;
  static constexpr int kTargetTries = 10;
  int target_tries_ = 0;
  bool target_met_ = true;
  int min_width_ = 0;
  int min_height_ = 0;

  // The outer size asked for by place(), applied once the frame's size is known.
  bool outer_size_pending_ = false;
  WindowRect wanted_;
  // Where a hidden window comes back.
  bool hidden_position_known_ = false;
  int hidden_left_ = 0;
  int hidden_top_ = 0;
};

}  // namespace fernwalk
