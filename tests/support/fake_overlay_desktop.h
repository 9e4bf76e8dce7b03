// Fakes of the overlay desktop seam: a windowing system whose monitors, windows, processes,
// foreground window and hot keys the test sets directly and which records what it is asked; a
// mini-map window holding a recording web view; a main window whose two faces (DesktopWindow and
// GameViewWindow) also become what they are asked to be; and a keyboard whose keys the test
// holds down.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ascii_case.h"
#include "platform/overlay_desktop.h"
#include "support/fake_browser_host.h"
#include "support/fake_desktop.h"

namespace fernwalk::testing {

inline std::string describe(const WindowRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

// Records "show_at L,T WxH", "hide" and "shape N" (N shapes; the shapes themselves are kept).
class FakeMinimapWindow : public MinimapWindow {
 public:
  explicit FakeMinimapWindow(WindowId id) : id_(id) {}
  ~FakeMinimapWindow() override {
    if (on_destroyed) on_destroyed();
  }

  WindowId id() const override { return id_; }
  BrowserHost& browser() override { return page; }
  void show_at(const WindowRect& to) override {
    rect = to;
    calls.push_back("show_at " + describe(to));
  }
  void hide() override { calls.push_back("hide"); }
  bool screen_rect(WindowRect& out) const override {
    out = rect;
    return true;
  }
  void set_shape(const std::vector<RoundedRect>& to) override {
    shape = to;
    calls.push_back("shape " + std::to_string(to.size()));
  }

  FakeBrowserHost page;
  std::function<void()> on_destroyed;
  WindowRect rect{0, 0, 260, 260};
  std::vector<RoundedRect> shape;
  std::vector<std::string> calls;

 private:
  WindowId id_;
};

class FakeOverlayDesktop : public OverlayDesktop {
 public:
  struct Window {
    TopLevelWindow info;
    WindowRect client;
    bool client_readable = true;
    WindowId owner = no_window;
    std::int32_t monitor = 0;  // index into `monitors`
  };

  void set_events(OverlayDesktopEvents to) override { events = std::move(to); }

  // What the next creation does: succeed, or fail as `failure` says.
  bool creation_fails = false;
  MinimapWindowFailure failure;
  std::unique_ptr<MinimapWindow> create_minimap_window(MinimapWindowFailure& out) override {
    ++creations;
    if (creation_fails) {
      out = failure;
      return nullptr;
    }
    auto window = std::make_unique<FakeMinimapWindow>(minimap_id);
    made = window.get();
    window->on_destroyed = [this] {
      ++destroyed;
      made = nullptr;
    };
    return window;
  }

  MonitorInfo primary_monitor() override { return monitors.at(0); }
  MonitorInfo monitor_of(WindowId window, MonitorFallback fallback) override {
    const auto found = windows.find(window);
    if (found != windows.end()) return monitors.at(found->second.monitor);
    if (window == main_id) return monitors.at(main_monitor);
    return fallback == MonitorFallback::primary ? monitors.at(0) : monitors.at(main_monitor);
  }

  std::vector<TopLevelWindow> top_level_windows() override {
    std::vector<TopLevelWindow> list;
    for (const WindowId id : order) list.push_back(windows.at(id).info);
    return list;
  }
  bool window_exists(WindowId window) override { return windows.contains(window); }
  bool window_minimized(WindowId window) override {
    return windows.contains(window) && windows.at(window).info.minimized;
  }
  bool window_topmost(WindowId window) override {
    return windows.contains(window) && windows.at(window).info.topmost;
  }
  bool client_rect(WindowId window, WindowRect& rect) override {
    if (!windows.contains(window) || !windows.at(window).client_readable) return false;
    rect = windows.at(window).client;
    return true;
  }
  WindowProcessId window_process(WindowId window) override {
    if (window == main_id) return own_process;
    return windows.contains(window) ? windows.at(window).info.process : 0;
  }
  bool is_own_window(WindowId window) override {
    const WindowProcessId process = window_process(window);
    return process != 0 && (process == own_process || page_processes.contains(process));
  }
  WindowId root_owner(WindowId window) override {
    return windows.contains(window) && windows.at(window).owner != no_window
               ? windows.at(window).owner
               : window;
  }

  WindowProcessId first_process_named(std::string_view image_name) override {
    for (const auto& [process, name] : processes) {
      if (equals_ignore_case(name, image_name)) return process;
    }
    return 0;
  }
  std::string process_image_name(WindowProcessId process) override {
    ++image_lookups;
    for (const auto& [id, name] : processes) {
      if (id == process) return name;
    }
    return "";
  }

  WindowId foreground_window() override { return foreground; }
  std::string_view focus_keeper_name() override { return focus_keeper; }
  bool keys_follow_focus() override { return xwayland; }
  bool set_foreground_window(WindowId window) override {
    calls.push_back("foreground " + std::to_string(window));
    if (refuses_foreground) return false;
    foreground = window;
    return true;
  }

  bool register_hot_key(std::int32_t id, std::int32_t key, std::uint32_t modifiers,
                        std::uint32_t& error) override {
    if (held_elsewhere.contains(key)) {
      error = 1409;  // the hot key is already registered
      return false;
    }
    hot_keys[id] = {key, modifiers};
    return true;
  }
  void unregister_hot_key(std::int32_t id) override { hot_keys.erase(id); }

  // Adds a top-level window of `process` on monitor `monitor`, last in the system's order.
  Window& add_window(WindowId id, WindowProcessId process, WindowRect rect,
                     std::int32_t monitor = 0) {
    Window& window = windows[id];
    window.info =
        TopLevelWindow{id, process, rect, true, false, false, WindowProcessSource::system, {}};
    window.client = rect;
    window.monitor = monitor;
    order.push_back(id);
    return window;
  }

  OverlayDesktopEvents events;
  std::vector<MonitorInfo> monitors{MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}};
  std::map<WindowId, Window> windows;
  std::vector<WindowId> order;
  std::vector<std::pair<WindowProcessId, std::string>> processes;  // in the system's order
  WindowId foreground = no_window;
  bool refuses_foreground = false;
  std::set<std::int32_t> held_elsewhere;  // keys another program holds
  std::map<std::int32_t, std::pair<std::int32_t, std::uint32_t>> hot_keys;  // id -> key, mods
  std::vector<std::string> calls;                                           // "foreground ID"
  int creations = 0;
  int destroyed = 0;  // mini-map windows gone again
  int image_lookups = 0;
  FakeMinimapWindow* made = nullptr;

  WindowId main_id = 1;
  std::int32_t main_monitor = 0;
  WindowProcessId own_process = 0;
  std::set<WindowProcessId> page_processes;  // processes the web view runs for the page
  std::string focus_keeper = "the fake desktop";
  bool xwayland = false;  // keys follow the focus
  WindowId minimap_id = 2;
};

// The main window, recording every operation of both faces in `journal` in order ("show",
// "show quietly", "hide", "restore", "maximize", "front", "topmost 1", "decorated 0",
// "opacity 127", "move L,T WxH", "placement hidden|minimized|maximized|normal L,T WxH",
// "behind ID"); shows, hides, moves and placements change its state as a real window's would.
class FakeMainWindow : public FakeDesktopWindow, public GameViewWindow {
 public:
  explicit FakeMainWindow(WindowId id) : id_(id) {}

  void show(bool activate) override {
    journal.push_back(activate ? "show" : "show quietly");
    visible = true;
  }
  void hide() override {
    journal.push_back("hide");
    visible = false;
  }
  void restore() override {
    journal.push_back("restore");
    visible = true;
    minimized = false;
    maximized = false;
  }
  void maximize() override {
    journal.push_back("maximize");
    visible = true;
    maximized = true;
  }
  void bring_to_front() override { journal.push_back("front"); }
  void set_topmost(bool on) override {
    journal.push_back(on ? "topmost 1" : "topmost 0");
    topmost = on;
  }

  WindowId id() const override { return id_; }
  bool decorated() const override { return decorated_; }
  void set_decorated(bool on) override {
    journal.push_back(on ? "decorated 1" : "decorated 0");
    decorated_ = on;
  }
  void set_opacity(std::uint8_t alpha) override {
    journal.push_back("opacity " + std::to_string(alpha));
    opacity = alpha;
  }
  void move_to(const WindowRect& to) override {
    journal.push_back("move " + describe(to));
    rect = kept_at.value_or(to);
  }
  std::int32_t dpi() const override { return window_dpi; }
  Placement placement() const override {
    return {normal, maximized ? Shown::maximized : minimized ? Shown::minimized : Shown::normal};
  }
  void set_placement(const WindowRect& to, Show show) override {
    static const char* const names[] = {"hidden", "minimized", "maximized", "normal"};
    journal.push_back(std::string("placement ") + names[static_cast<int>(show)] + " " +
                      describe(to));
    normal = to;
    visible = show != Show::hidden;
    minimized = show == Show::minimized_quietly;
    maximized = show == Show::maximized;
    if (show == Show::normal_quietly || show == Show::hidden) rect = to;
  }
  void place_behind(WindowId other) override {
    journal.push_back("behind " + std::to_string(other));
  }

  // Set: a window manager that places the window itself keeps it here whatever it is asked.
  std::optional<WindowRect> kept_at;
  std::vector<std::string> journal;
  bool topmost = false;
  std::uint8_t opacity = 255;
  WindowRect normal{100, 50, 1280, 800};
  std::int32_t window_dpi = 96;

 private:
  WindowId id_;
  bool decorated_ = true;
};

// Keys held down by the test; every key asked about is noted.
class FakeKeyState : public KeyState {
 public:
  bool is_down(std::int32_t key) override {
    polled.insert(key);
    return down.contains(key);
  }
  std::set<std::int32_t> down;
  std::set<std::int32_t> polled;
};

}  // namespace fernwalk::testing
