#include "tracking/replay.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// One read's lines on their way to the session. Its lines are parsed in blocks by whichever
// thread is free, each block taken once; the events are applied in order afterwards.
struct ReplayBatch {
  static constexpr std::size_t lines_per_block = 256;

  LineBatch lines;
  std::vector<LogEvent> events;  // one a line, index for index
  std::size_t block_count = 0;
  std::atomic<std::size_t> next_block{0};
  std::atomic<std::size_t> parsed_blocks{0};

  // Called by the reading thread before the batch is handed on.
  void prepare() {
    events.resize(lines.lines.size());
    block_count = (lines.lines.size() + lines_per_block - 1) / lines_per_block;
    next_block.store(0);
    parsed_blocks.store(0);
  }

  // Parses a block no thread has taken yet. Returns false when every block is taken, and
  // otherwise whether this was the last block to be parsed.
  bool parse_a_block(bool& parsed_last) {
    const std::size_t block = next_block.fetch_add(1);
    if (block >= block_count) return false;
    const std::size_t first = block * lines_per_block;
    const std::size_t last = std::min(first + lines_per_block, lines.lines.size());
    for (std::size_t i = first; i < last; ++i) events[i] = parse_log_line(lines.lines[i]);
    parsed_last = parsed_blocks.fetch_add(1) + 1 == block_count;
    return true;
  }

  bool parsed() const { return parsed_blocks.load() == block_count; }
};

// The reading thread reads and cuts the next read while the applying thread parses and applies
// the one before; whichever runs out of its own work parses blocks of a batch in hand, so the
// parsing, which takes about as long as the rest together, is shared by both cores.
class ReplayPipeline {
 public:
  explicit ReplayPipeline(LogReader& reader) : reader_(reader) {}

  // The reading thread's body.
  void read_all() {
    for (std::size_t index = 0;; ++index) {
      ReplayBatch& batch = slots_[index % slots_.size()];
      wait_for_free_slot(index);
      bool restarted = false;
      reader_.poll(restarted, batch.lines);
      batch.prepare();
      {
        const std::lock_guard lock(mutex_);
        published_ = index + 1;
        finished_ = !reader_.catchingUp();
      }
      changed_.notify_all();
      help_parse();
      if (finished_) return;
    }
  }

  // The applying thread's body.
  void apply_all(Session& session) {
    for (std::size_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return published_ > index || finished_; });
        if (published_ == index) return;
      }
      ReplayBatch& batch = slots_[index % slots_.size()];
      parse_blocks(batch);
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batch.parsed(); });
      }
      for (const LogEvent& event : batch.events) {
        if (event.kind != LogEventKind::None) apply_event(session, event);
      }
      {
        const std::lock_guard lock(mutex_);
        applied_ = index + 1;
      }
      changed_.notify_all();
    }
  }

 private:
  void parse_blocks(ReplayBatch& batch) {
    bool parsed_last = false;
    while (batch.parse_a_block(parsed_last)) {
      if (parsed_last) {
        // Under the lock, so the applying thread cannot miss it between its check and its wait.
        const std::lock_guard lock(mutex_);
        changed_.notify_all();
      }
    }
  }

  // Parses every block not yet taken of the batches in hand, oldest first. Only this thread
  // refills a slot, so a batch it looks at here cannot be replaced meanwhile; one that was
  // applied already has every block taken.
  void help_parse() {
    std::size_t first = 0, end = 0;
    {
      const std::lock_guard lock(mutex_);
      first = applied_;
      end = published_;
    }
    for (std::size_t index = first; index < end; ++index) {
      parse_blocks(slots_[index % slots_.size()]);
    }
  }

  void wait_for_free_slot(std::size_t index) {
    if (index < slots_.size()) return;
    help_parse();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return applied_ + slots_.size() > index; });
  }

  LogReader& reader_;
  // At most two reads in hand: one being applied, one being read or waiting.
  std::array<ReplayBatch, 2> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t published_ = 0;  // batches handed on
  std::size_t applied_ = 0;    // batches applied; their slots may be refilled
  bool finished_ = false;      // the last batch was handed on
};

}  // namespace

bool replay_log(const std::string& path, std::uint64_t chunk_limit, Session& session) {
  LogReader reader(path, chunk_limit);
  ReplayPipeline pipeline(reader);
  std::thread reading([&pipeline] { pipeline.read_all(); });
  pipeline.apply_all(session);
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
