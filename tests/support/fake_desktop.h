// A desktop window whose state the test sets directly, and which records the messages posted
// to it and the topmost changes applied to it; and a desktop that reports what it is asked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  // (message, wparam) in the order posted; posts may come from any thread.
  using Post = std::pair<std::uint32_t, std::uintptr_t>;

  bool post_message(std::uint32_t message, std::uintptr_t wparam) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      posts_.emplace_back(message, wparam);
    }
    posted_.notify_all();
    return true;
  }
  std::vector<Post> posts() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return posts_;
  }
  void clear_posts() {
    std::lock_guard<std::mutex> guard(mutex_);
    posts_.clear();
  }
  // Waits until at least `count` messages have been posted; false when `limit` passes first.
  bool wait_for_posts(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> guard(mutex_);
    return posted_.wait_for(guard, limit, [&] { return posts_.size() >= count; });
  }

  // Every set_topmost call, in order.
  std::vector<bool> topmost_calls;
  void set_topmost(bool on) override { topmost_calls.push_back(on); }

  // Every other window operation, in order: "show", "show quietly", "hide", "restore",
  // "minimize", "maximize", "front", "timer ID MS", "kill ID".
  std::vector<std::string> calls;
  void show(bool activate) override { calls.push_back(activate ? "show" : "show quietly"); }
  void hide() override { calls.push_back("hide"); }
  void restore() override { calls.push_back("restore"); }
  void minimize() override { calls.push_back("minimize"); }
  void maximize() override { calls.push_back("maximize"); }
  void bring_to_front() override { calls.push_back("front"); }
  void set_timer(std::uint32_t id, std::uint32_t ms) override {
    calls.push_back("timer " + std::to_string(id) + " " + std::to_string(ms));
  }
  void kill_timer(std::uint32_t id) override { calls.push_back("kill " + std::to_string(id)); }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::vector<Post> posts_;
};

// Reports each request as one event ("tray", "notice TEXT", "end", "open FOLDER", "browser
// ADDRESS", "hint TITLE|TEXT") to `record`. Its tray is shown unless the test says otherwise.
class FakeDesktop : public Desktop {
 public:
  explicit FakeDesktop(std::function<void(std::string event)> record)
      : record_(std::move(record)) {}

  TrayHost tray{true, ""};

  void quit_message_loop() override { record_("end"); }
  void remove_tray_icon() override { record_("tray"); }
  TrayHost tray_host() const override { return tray; }
  void show_message(std::string_view text) override { record_("notice " + std::string(text)); }
  void open_folder(const std::string& folder) override { record_("open " + folder); }
  void open_address(const std::string& address) override { record_("browser " + address); }
  void show_tray_hint(std::string_view title, std::string_view text) override {
    record_("hint " + std::string(title) + "|" + std::string(text));
  }

 private:
  std::function<void(std::string event)> record_;
};

}  // namespace fernwalk::testing
