// Follows the game's log by polling: each poll reads only what was added since the last one,
// cuts it into complete lines and keeps the lines that pass the pre-selection. It notices a new,
// shrunken or vanished log by a fingerprint of the file's first bytes and its size, and then
// starts over from the beginning. It opens the file anew for every read and holds no handle,
// so the game can write, rename and delete the log at any time.
//
// Owned and called by one thread only (the tracker); it takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

// The longest unfinished line kept between polls; a longer one is dropped.
inline constexpr std::size_t max_pending_line_bytes = 1048576;

// The bytes of a file's start that identify it.
inline constexpr std::size_t log_head_bytes = 64;

// Cuts `chunk` at every "\n", continuing the unfinished line held in `pending`. Each complete
// line loses one trailing "\r" and is appended to `lines` when the pre-selection accepts it;
// the bytes after the last "\n" are added to `pending` (emptied when it grows past
// max_pending_line_bytes). Only kept lines are copied.
void split_lines(std::string_view chunk, std::string& pending, std::vector<std::string>& lines);

// The kept lines of one read without a copy of each: they point into the read's own bytes,
// except a line begun in an earlier read, which is joined and held in `joined`. The views stay
// valid until the batch is read into again.
struct LineBatch {
  std::string bytes;
  std::deque<std::string> joined;
  std::vector<std::string_view> lines;
};

class LogReader {
 public:
  // The tracker reads at most this many bytes of the log's body per poll.
  static constexpr std::uint64_t tracker_chunk_limit = 4194304;

  LogReader(std::string path, std::uint64_t chunkLimit);

  // The complete, pre-selected lines added since the last call, oldest first, without their
  // terminators. `restarted` is true when this call started over from the file's beginning
  // (the first successful poll included).
  std::vector<std::string> poll(bool& restarted);
  // The same lines as views into `batch`, which is emptied first; its buffers are reused.
  void poll(bool& restarted, LineBatch& batch);

  // Whether the last poll could open the file and read its size.
  bool logExists() const { return logExists_; }
  // Whether the last body read stopped before the file's end.
  bool catchingUp() const { return catchingUp_; }

  // The reading position and fingerprint, for tests and diagnostics.
  const std::string& path() const { return path_; }
  std::uint64_t offset() const { return offset_; }
  const std::string& head() const { return head_; }
  bool head_valid() const { return head_valid_; }
  const std::string& pending() const { return pending_; }

 private:
  void reset_state();

  std::string path_;
  std::uint64_t chunkLimit_;
  std::uint64_t offset_ = 0;  // bytes of the current file consumed, byte-order mark included
  std::string head_;          // the first bytes of the current file, at most log_head_bytes
  bool head_valid_ = false;
  std::string pending_;  // the unfinished last line of what was read so far
  bool logExists_ = false;
  bool catchingUp_ = false;
  LineBatch batch_;  // reused for every read so a long catch-up does not reallocate
};

}  // namespace fernwalk
