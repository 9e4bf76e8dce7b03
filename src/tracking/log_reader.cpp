#include "tracking/log_reader.h"

#include <cstring>
#include <utility>

#include "foundation/files.h"
#include "tracking/log_line.h"

namespace fernwalk {

namespace {

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// split_lines with each kept line handed to `keep(line, joined)`; `joined` says the line began
// in an earlier chunk, and its view then points into `pending`, which is cleared right after.
template <typename Keep>
void cut_lines(std::string_view chunk, std::string& pending, Keep&& keep) {
  if (chunk.empty()) return;
  const char* cursor = chunk.data();
  const char* const end = cursor + chunk.size();
  // Most of a log is chatter that is never kept, so a line is only looked at in place.
  while (const void* found = std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor))) {
    const char* const newline = static_cast<const char*>(found);
    std::string_view line(cursor, static_cast<std::size_t>(newline - cursor));
    cursor = newline + 1;
    if (pending.empty()) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty() && is_interesting_line(line)) keep(line, false);
    } else {
      // The line began in an earlier chunk; its "\r" may have arrived there, too.
      pending.append(line);
      if (pending.back() == '\r') pending.pop_back();
      if (!pending.empty() && is_interesting_line(pending)) keep(std::string_view(pending), true);
      pending.clear();
    }
    if (cursor == end) return;
  }
  pending.append(cursor, static_cast<std::size_t>(end - cursor));
  if (pending.size() > max_pending_line_bytes) {
    // No real log line is this long; give the memory back rather than grow without bound.
    std::string().swap(pending);
  }
}

}  // namespace

void split_lines(std::string_view chunk, std::string& pending, std::vector<std::string>& lines) {
  cut_lines(chunk, pending, [&lines](std::string_view line, bool) { lines.emplace_back(line); });
}

LogReader::LogReader(std::string path, std::uint64_t chunkLimit)
    : path_(std::move(path)), chunkLimit_(chunkLimit) {}

void LogReader::reset_state() {
  offset_ = 0;
  head_.clear();
  head_valid_ = false;
  pending_.clear();
}

std::vector<std::string> LogReader::poll(bool& restarted) {
  poll(restarted, batch_);
  return std::vector<std::string>(batch_.lines.begin(), batch_.lines.end());
}

void LogReader::poll(bool& restarted, LineBatch& batch) {
  restarted = false;
  catchingUp_ = false;
  batch.joined.clear();
  batch.lines.clear();

  std::string first_bytes;
  std::uint64_t size = 0;
  if (!read_file_range(path_, 0, log_head_bytes, first_bytes, size)) {
    if (logExists_) reset_state();
    logExists_ = false;
    return;
  }
  logExists_ = true;

  // A different file starts over: a new log keeps the name but not the first bytes, and a
  // log that shrank below what was read cannot be the one that was followed.
  const bool same_file = head_valid_ && first_bytes.size() >= head_.size() &&
                         std::string_view(first_bytes).substr(0, head_.size()) == head_ &&
                         size >= offset_;
  if (!same_file) {
    reset_state();
    restarted = true;
    head_ = std::move(first_bytes);
    head_valid_ = true;
  } else if (head_.size() < log_head_bytes) {
    // A young log's fingerprint grows with it until it is complete.
    head_ = std::move(first_bytes);
  }

  if (offset_ >= size) return;

  if (!read_file_range(path_, offset_, chunkLimit_, batch.bytes, size)) {
    return;  // vanished between the two reads; the next poll tries again
  }
  std::string_view chunk = batch.bytes;
  if (offset_ == 0 && chunk.substr(0, utf8_byte_order_mark.size()) == utf8_byte_order_mark) {
    chunk.remove_prefix(utf8_byte_order_mark.size());
  }
  offset_ += batch.bytes.size();
  catchingUp_ = offset_ < size;
  cut_lines(chunk, pending_, [&batch](std::string_view line, bool joined) {
    if (joined) {
      batch.joined.emplace_back(line);
      line = batch.joined.back();
    }
    batch.lines.push_back(line);
  });
}

}  // namespace fernwalk
