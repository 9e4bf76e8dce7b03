#include "platform/headless/headless_host.h"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "platform/headless/stdio_protocol.h"

namespace fernwalk {

bool LineWriter::write_line(std::string_view line) {
  std::lock_guard guard(mutex_);
  const bool written = std::fwrite(line.data(), 1, line.size(), out_) == line.size() &&
                       std::fputc('\n', out_) != EOF;
  return std::fflush(out_) == 0 && written;
}

HeadlessWebHost::HeadlessWebHost(std::shared_ptr<WindowThread> thread, LineWriter& out,
                                 std::string source_url)
    : thread_(std::move(thread)), out_(out), source_url_(std::move(source_url)) {}

void HeadlessWebHost::dispatch(std::function<void()> task) { thread_->post(std::move(task)); }

void HeadlessWebHost::send_messages(const std::vector<std::string>& batch) {
  out_.write_line(push_line(batch));
}

void HeadlessWebHost::send_push_to_talk(bool down) { out_.write_line(push_to_talk_line(down)); }

void HeadlessWebHost::bind(std::string name, BoundFunction function) {
  functions_.insert_or_assign(std::move(name), std::move(function));
}

void HeadlessWebHost::serve_line(std::string_view line) {
  const std::optional<BridgeRequest> request = parse_bridge_request(line);
  const auto found = request ? functions_.find(request->function) : functions_.end();
  if (found == functions_.end()) {
    out_.write_line(bad_request_line());
    return;
  }
  out_.write_line(result_line(request->id, found->second(request->arguments)));
}

HeadlessWindow::HeadlessWindow(std::shared_ptr<WindowThread> thread, Handler handler)
    : thread_(std::move(thread)), handler_(std::move(handler)) {}

bool HeadlessWindow::post_message(std::uint32_t message, std::uintptr_t wparam) {
  if (thread_->quitting()) return false;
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

void start_line_reader(std::istream& in, std::shared_ptr<WindowThread> thread,
                       std::function<void(std::string line)> on_line,
                       std::function<void()> on_end) {
  auto read = [&in, thread, on_line = std::move(on_line), on_end = std::move(on_end)] {
    std::string line;
    while (!thread->quitting() && std::getline(in, line)) {
      thread->post([on_line, line = std::move(line)]() mutable { on_line(std::move(line)); });
      line.clear();
    }
    thread->post(on_end);
  };
  try {
    std::thread(std::move(read)).detach();
  } catch (const std::system_error&) {
    // No reader: the program still runs and follows the game, it just cannot be asked anything.
  }
}

}  // namespace fernwalk
