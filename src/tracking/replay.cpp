#include "tracking/replay.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/files.h"
#include "tracking/log_line.h"
#include "tracking/log_reader.h"
#include "tracking/session_messages.h"

namespace fernwalk {

namespace {

// Why `path` cannot be replayed, or empty when it can be read.
std::string unreadable_reason(const std::string& path) {
  if (is_directory(path)) return "it is a folder, not a log file";
  std::string probe;
  std::uint64_t size = 0;
  if (read_file_range(path, 0, 1, probe, size)) return {};
  std::string reason = last_error_text();
  // Some failures leave no system error behind; say something a person can act on.
  if (reason.empty() || reason == "Success" || reason == "error 0") {
    reason = "the file does not exist or cannot be opened";
  }
  return reason;
}

// Hands the kept lines of each read from the reading thread to the parsing one, in order. It
// holds a few reads at most, so a reader that runs ahead of the parser cannot fill the memory.
class LineBatches {
 public:
  void push(std::vector<std::string> batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return batches_.size() < capacity; });
    batches_.push_back(std::move(batch));
    ready_.notify_one();
  }

  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }

  // The next batch; false once the reader has closed and every batch was taken.
  bool pop(std::vector<std::string>& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !batches_.empty() || closed_; });
    if (batches_.empty()) return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_one();
    return true;
  }

 private:
  static constexpr std::size_t capacity = 2;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::vector<std::string>> batches_;
  bool closed_ = false;
};

}  // namespace

bool replay_log(const std::string& path, std::uint64_t chunk_limit, Session& session) {
  // Reading and cutting lines take about as long as parsing the kept ones, so each has a core:
  // this thread parses and applies while a second one reads ahead.
  LogReader reader(path, chunk_limit);
  LineBatches batches;
  std::thread reading([&reader, &batches] {
    do {
      bool restarted = false;
      batches.push(reader.poll(restarted));
    } while (reader.catchingUp());
    batches.close();
  });

  std::vector<std::string> lines;
  while (batches.pop(lines)) {
    for (const std::string& line : lines) {
      const LogEvent event = parse_log_line(line);
      if (event.kind != LogEventKind::None) apply_event(session, event);
    }
  }
  reading.join();
  return reader.logExists();
}

int run_replay(const std::string& path, std::ostream& out, std::ostream& err) {
  const std::string reason = unreadable_reason(path);
  if (!reason.empty()) {
    err << "fernwalk: cannot read " << path << ": " << reason << '\n';
    return 2;
  }

  // The tracker's own chunk size and order of work, without its pauses between polls.
  Session session;
  if (!replay_log(path, LogReader::tracker_chunk_limit, session)) {
    err << "fernwalk: cannot read " << path << ": the file vanished while it was read\n";
    return 2;
  }

  out << session_message(session, true) << '\n'
      << pos_message(session, is_live(session)) << '\n'
      << trail_message(session) << '\n';
  out.flush();
  return out ? 0 : 2;
}

}  // namespace fernwalk
