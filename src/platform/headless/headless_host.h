// The headless program's "web view" and "window": the page is the process's standard input and
// output, one JSON text per line, and the window is one that is always on screen. Both hand their
// work to the WindowThread, so bound functions, dispatched tasks and app messages run on the
// main thread in order, as they would on a real window thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/standard_input.h"
#include "platform/desktop.h"
#include "platform/headless/window_thread.h"
#include "platform/webhost.h"

namespace fernwalk {

// The one writer of the output lines: whole lines only, each flushed at once (the reader is
// usually a pipe), never two mixed up, whichever thread writes.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  // False when the line could not be written (the reader went away); nothing is retried.
  bool write_line(std::string_view line);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

class HeadlessWebHost : public WebHost {
 public:
  // `source_url` is what the page counts as: the local peer is the user's own process, so it
  // stands for a page of the companion site.
  HeadlessWebHost(std::shared_ptr<WindowThread> thread, LineWriter& out, std::string source_url);

  void dispatch(std::function<void()> task) override;
  PageLanguage page_language() const override { return PageLanguage::json_lines; }
  // Each text is one output line.
  void post_to_page(const std::string& text) override { out_.write_line(text); }
  // The peer runs no scripts.
  void add_document_script(const std::string&) override {}
  void set_receiver(PageReceiver& receiver) override { receiver_ = &receiver; }
  std::string source_url() const override { return source_url_; }

  // Hands one input line to the receiver (window thread).
  void serve_line(std::string_view line);

 private:
  std::shared_ptr<WindowThread> thread_;
  LineWriter& out_;
  std::string source_url_;
  PageReceiver* receiver_ = nullptr;
};

// A main window that is always shown and never minimised; its position is unknown, so the
// saved placement is never overwritten. Posted messages run `handler` on the window thread.
class HeadlessWindow : public DesktopWindow {
 public:
  using Handler = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wparam)>;

  HeadlessWindow(std::shared_ptr<WindowThread> thread, Handler handler);

  bool is_visible() const override { return true; }
  bool is_minimized() const override { return false; }
  bool is_maximized() const override { return false; }
  bool screen_rect(WindowRect&) const override { return false; }
  bool post_message(std::uint32_t message, std::uintptr_t wparam) override;
  // There is no window to keep above the others, to show, hide or raise, and no page to time.
  void set_topmost(bool) override {}
  void show(bool) override {}
  void hide() override {}
  void restore() override {}
  void minimize() override {}
  void maximize() override {}
  void bring_to_front() override {}
  void set_timer(std::uint32_t, std::uint32_t) override {}
  void kill_timer(std::uint32_t) override {}

 private:
  std::shared_ptr<WindowThread> thread_;
  Handler handler_;
};

// The desktop of a program without one: the loop is the WindowThread's, messages go to standard
// error and the diagnostic log, and there is no tray and no file manager.
class HeadlessDesktop : public Desktop {
 public:
  explicit HeadlessDesktop(std::shared_ptr<WindowThread> thread) : thread_(std::move(thread)) {}

  void quit_message_loop() override { thread_->quit(); }
  // There is no tray icon to remove.
  void remove_tray_icon() override {}
  // The stdio peer stands in for the window and its tray alike: closing "hides" as always, and
  // the hint goes to the log.
  TrayHost tray_host() const override { return {true, ""}; }
  void show_message(std::string_view text) override;
  // There is no file manager or browser to open it in; the page's request is not followed.
  void open_folder(const std::string&) override {}
  void open_address(const std::string&) override {}
  // There is no tray: the hint goes to the log.
  void show_tray_hint(std::string_view title, std::string_view text) override;

 private:
  std::shared_ptr<WindowThread> thread_;
};

// The longest input line kept; a request of the page is a few hundred bytes.
inline constexpr std::size_t max_input_line_bytes = std::size_t{1} << 20;

// Reads input lines (LF-terminated; a last line without LF counts too) on a thread of its own
// and hands each to `on_line` on the window thread; a longer line than max_input_line_bytes is
// handed over empty (and logged), so its sender is told it was not understood. At the end of
// input (or a read error) hands over `on_end` and stops. Once the window thread has quit it
// stops at its next line or pause.
//
// It can be told to stop taking input for a while: when another copy of the program is about to
// read the same input, each line must be read by one copy only, and the lines this copy has
// taken must be answered. The reader therefore reads only once input is there (a pause wakes it
// from that wait), and a line it has begun it finishes and hands over before it stops.
class LineReader {
 public:
  // Stops taking input: returns true once the reader is between two lines and takes nothing
  // more (or has ended). Every line it took was handed to the window thread before, so it is
  // queued ahead of whatever the caller posts from now on. False when the reader did not get
  // there within `timeout_ms` (it waits in a read for the rest of a line, or the input cannot be
  // waited for, as a console on Windows); it still stops at the next line's start.
  bool pause(std::uint32_t timeout_ms);
  // Takes input again after pause().
  void resume();

 private:
  friend std::shared_ptr<LineReader> start_line_reader(std::shared_ptr<InputSource>,
                                                       std::shared_ptr<WindowThread>,
                                                       std::function<void(std::string line)>,
                                                       std::function<void()>);
  // Reader thread: waits while a pause is wanted; false once the window thread has quit.
  bool wait_while_paused(const WindowThread& thread);
  bool pause_wanted();
  void mark_ended();

  std::shared_ptr<InputSource> input_;  // set before the reader thread starts
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pause_wanted_ = false;
  bool paused_ = false;
  bool ended_ = false;
};

// Starts the reader on a detached thread, which keeps `input`, `thread` and the returned reader
// alive, so it may outlive the caller. Without a thread nothing is read (the program still runs
// and follows the game, it just cannot be asked anything) and the reader counts as ended.
std::shared_ptr<LineReader> start_line_reader(std::shared_ptr<InputSource> input,
                                              std::shared_ptr<WindowThread> thread,
                                              std::function<void(std::string line)> on_line,
                                              std::function<void()> on_end);

}  // namespace fernwalk
