#include "tracking/replay.h"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "tracking/log_line.h"
#include "tracking/log_reader.h"
#include "tracking/session.h"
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

}  // namespace

int run_replay(const std::string& path, std::ostream& out, std::ostream& err) {
  const std::string reason = unreadable_reason(path);
  if (!reason.empty()) {
    err << "fernwalk: cannot read " << path << ": " << reason << '\n';
    return 2;
  }

  // The tracker's own chunk size and order of work, without its pauses between polls.
  LogReader reader(path, LogReader::tracker_chunk_limit);
  Session session;
  do {
    bool restarted = false;
    for (const std::string& line : reader.poll(restarted)) {
      const LogEvent event = parse_log_line(line);
      if (event.kind != LogEventKind::None) apply_event(session, event);
    }
  } while (reader.catchingUp());

  if (!reader.logExists()) {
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
