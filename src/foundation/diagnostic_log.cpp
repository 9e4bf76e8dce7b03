#include "foundation/diagnostic_log.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "foundation/files.h"
#include "foundation/local_time.h"

namespace fernwalk {

namespace {

// Above this size the next line starts a new generation; at exactly this size it does not.
constexpr std::uint64_t rotate_above_bytes = 262144;

// The log is one file for the whole process, written from every thread, and start-up names it
// before anything else runs, so its path is process-wide rather than passed to every caller.
// One lock guards the path and the whole write: the size check and the rotation are a check
// followed by an act, and two writers rotating at once would throw away a generation.
struct LogState {
  std::mutex lock;
  std::string path;
};

// Never destroyed: detached threads (the exit watchdog among them) may still write a line while
// the process runs its static destructors, and a destroyed path would name some other file.
LogState& log_state() {
  static LogState& state = *new LogState;
  return state;
}

// Messages carry texts from outside (a version file, a system's error sentence, a path): a line
// break or another control character in one must not start a forged line or garble the file,
// so each is written as a visible escape. Everything else, UTF-8 included, goes as it is.
void append_escaped(std::string& line, std::string_view message) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      line += c;
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      line += "\\x";
      line += hex[byte >> 4];
      line += hex[byte & 0xF];
    }
  }
}

}  // namespace

void set_log_path(const std::string& path) {
  LogState& state = log_state();
  const std::lock_guard<std::mutex> hold(state.lock);
  state.path = path;
}

void write_log(std::string_view message) {
  LogState& state = log_state();
  const std::lock_guard<std::mutex> hold(state.lock);
  if (state.path.empty()) return;

  std::string no_bytes;
  std::uint64_t size = 0;
  if (read_file_range(state.path, 0, 0, no_bytes, size) && size > rotate_above_bytes) {
    // When the old generation cannot be removed the move refuses too, and the current file
    // keeps growing until a later line manages it.
    const std::string previous = state.path + ".old";
    remove_file(previous);
    move_file(state.path, previous);
  }

  std::string line = local_timestamp();
  line += ' ';
  append_escaped(line, message);
  line += "\r\n";
  append_file(state.path, line);
}

std::string local_timestamp() {
  const LocalTime now = local_time_now();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return text;
}

std::string compact_timestamp() {
  const LocalTime now = local_time_now();
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", now.year, now.month, now.day,
                now.hour, now.minute, now.second, now.millisecond);
  return text;
}

}  // namespace fernwalk
