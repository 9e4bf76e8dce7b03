#include "platform/headless/headless_host.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/thread_name.h"

namespace fernwalk {

bool LineWriter::write_line(std::string_view line) {
  std::lock_guard guard(mutex_);
  // A short write skips the newline, but the flush below still runs because it stands first in its
  // expression. Buffered output may fail only at the flush, so both results count.
  const bool written = std::fwrite(line.data(), 1, line.size(), out_) == line.size() &&
                       std::fputc('\n', out_) != EOF;
  return std::fflush(out_) == 0 && written;
}

HeadlessWebHost::HeadlessWebHost(std::shared_ptr<WindowThread> thread, LineWriter& out,
                                 std::string source_url)
    : thread_(std::move(thread)), out_(out), source_url_(std::move(source_url)) {}

void HeadlessWebHost::dispatch(std::function<void()> task) { thread_->post(std::move(task)); }

void HeadlessWebHost::serve_line(std::string_view line) {
  if (receiver_ != nullptr) receiver_->page_sent(line);
}

HeadlessWindow::HeadlessWindow(std::shared_ptr<WindowThread> thread, Handler handler)
    : thread_(std::move(thread)), handler_(std::move(handler)) {}

bool HeadlessWindow::post_message(std::uint32_t message, std::uintptr_t wparam) {
  if (thread_->quitting()) return false;
  // The task holds a plain `this`, so the window must outlive the queued tasks. The handler's
  // result is discarded.
  thread_->post([this, message, wparam] { handler_(message, wparam); });
  return true;
}

void HeadlessDesktop::show_message(std::string_view text) {
  std::fprintf(stderr, "fernwalk: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  write_log(text);
}

void HeadlessDesktop::show_tray_hint(std::string_view title, std::string_view text) {
  write_log(std::string(title) + ": " + std::string(text));
}

namespace {

// Reads up to the next LF (which is taken but not kept). False when the input ended first;
// `line` then holds what came before the end. A line longer than max_input_line_bytes is read
// to its end but not kept, so that input without line breaks cannot take all memory: `line` is
// then empty and `too_long` set.
bool read_line(InputSource& input, std::string& line, bool& too_long) {
  too_long = false;
  for (char byte = 0; input.read_byte(byte);) {
    if (byte == '\n') return true;
    if (too_long) continue;
    if (line.size() == max_input_line_bytes) {
      too_long = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(byte);
  }
  return false;
}

}  // namespace

bool LineReader::pause(std::uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  // Set before the interrupt, so that the woken reader finds the request and does not go back to
  // waiting. A timeout leaves it set until resume().
  pause_wanted_ = true;
  input_->interrupt();
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return paused_ || ended_; });
}

void LineReader::resume() {
  {
    std::lock_guard guard(mutex_);
    pause_wanted_ = false;
  }
  changed_.notify_all();
}

bool LineReader::wait_while_paused(const WindowThread& thread) {
  std::unique_lock lock(mutex_);
  if (pause_wanted_) {
    paused_ = true;
    changed_.notify_all();
    // The wait releases the mutex, which lets pause() see paused_ and resume() clear the request.
    changed_.wait(lock, [this] { return !pause_wanted_; });
    paused_ = false;
  }
  // Checked after the wait, so a quit during a pause is noticed on resuming.
  return !thread.quitting();
}

bool LineReader::pause_wanted() {
  std::lock_guard guard(mutex_);
  return pause_wanted_;
}

void LineReader::mark_ended() {
  {
    std::lock_guard guard(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

std::shared_ptr<LineReader> start_line_reader(std::shared_ptr<InputSource> input,
                                              std::shared_ptr<WindowThread> thread,
                                              std::function<void(std::string line)> on_line,
                                              std::function<void()> on_end) {
  auto reader = std::make_shared<LineReader>();
  reader->input_ = input;
  auto read = [reader, input = std::move(input), thread, on_line = std::move(on_line),
               on_end = std::move(on_end)] {
    name_this_thread("fw-input");
    while (reader->wait_while_paused(*thread)) {
      // Input that arrives while a pause is asked for stays where it is, for whoever reads next.
      if (!input->wait_readable(wait_forever) || reader->pause_wanted()) continue;
      std::string line;
      bool too_long = false;
      const bool whole = read_line(*input, line, too_long);
      // The line still counts, as one that cannot be understood: its sender hears so.
      if (too_long) {
        write_log("An input line longer than " + std::to_string(max_input_line_bytes) +
                  " bytes was dropped");
      }
      if (whole || too_long || !line.empty()) {
        thread->post([on_line, line = std::move(line)]() mutable { on_line(std::move(line)); });
      }
      if (!whole) break;
    }
    // Before on_end is handed over: a pause asked for from now on is granted at once.
    reader->mark_ended();
    thread->post(on_end);
  };
  try {
    std::thread(std::move(read)).detach();
  } catch (const std::system_error&) {
    reader->mark_ended();
  }
  return reader;
}

}  // namespace fernwalk
