#include "tracking/replay.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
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

// Two workers take the log's reads in turn, and each does everything for the read it took:
// it reads and cuts it, parses its kept lines and, once the read before it has been applied,
// applies their events to the session. So the read's bytes and its parsed events never leave
// the core that produced them; only the reader's position and the session pass from one
// worker to the other, once a read. Handing the bulk on to the other core (as an earlier
// version did, which cut on one thread and parsed in blocks on both) made every run pay for
// how far apart the two cores are: on a virtual machine that distance changes from second to
// second, and with it the replay's time, by up to a third.
class ReplayPipeline {
 public:
  ReplayPipeline(LogReader& reader, Session& session) : reader_(reader), session_(session) {}

  // The body of each of the two threads.
  void work() {
    LineBatch batch;  // this worker's own buffers, reused for every read it takes
    std::vector<LogEvent> events;
    for (;;) {
      std::size_t index = 0;
      {
        // Reads are cut in the log's order: a line may begin in the read before.
        const std::lock_guard reading(reading_mutex_);
        if (read_to_end_) return;
        index = reads_taken_++;
        bool restarted = false;
        reader_.poll(restarted, batch);
        read_to_end_ = !reader_.catchingUp();
      }

      events.resize(batch.lines.size());
      for (std::size_t i = 0; i < batch.lines.size(); ++i) {
        events[i] = parse_log_line(batch.lines[i]);
      }

      std::unique_lock lock(mutex_);
      applied_changed_.wait(lock, [&] { return applied_ == index; });
      lock.unlock();
      // Only this worker touches the session until it counts this read as applied.
      for (const LogEvent& event : events) {
        if (event.kind != LogEventKind::None) apply_event(session_, event);
      }
      lock.lock();
      applied_ = index + 1;
      lock.unlock();
      applied_changed_.notify_all();
    }
  }

 private:
  LogReader& reader_;
  Session& session_;
  std::mutex reading_mutex_;  // held while a worker reads and cuts; guards the two below
  std::size_t reads_taken_ = 0;
  bool read_to_end_ = false;  // the last read was taken
  std::mutex mutex_;
  std::condition_variable applied_changed_;
  std::size_t applied_ = 0;  // reads whose events are in the session
};

}  // namespace

bool replay_log(const std::string& path, std::uint64_t chunk_limit, Session& session) {
  LogReader reader(path, chunk_limit);
  ReplayPipeline pipeline(reader, session);
  std::thread second([&pipeline] { pipeline.work(); });
  pipeline.work();
  second.join();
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
