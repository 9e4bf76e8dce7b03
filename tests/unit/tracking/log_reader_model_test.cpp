// A randomized model test of the log reader. A writer applies random sequences of actions to a
// real file (appending lines whole or in pieces, CR LF split across polls, truncating,
// deleting, re-creating, replacing by a new log, growing a young log, writing an endless
// line); the reader polls in between; and a small model, written from the reader's rules
// without its code, says exactly what every poll must return.
//
// On top of that exact check sits the promise a user cares about: at every poll where the
// reader has caught up, the lines it delivered since it last started over are exactly the
// complete kept lines of the file as it is now, so no complete line is lost or delivered twice.
// The reader's own rules break that promise in a few known situations, which the test names,
// recognises and counts instead of excusing everything:
//   - undetected_rewrite: the file was truncated and written again, or replaced by a file that
//     begins with the same fingerprint bytes (a young log's fingerprint is short, so any new log
//     beginning with those few bytes matches), and it is not shorter than what was already read.
//     The reader cannot tell and goes on at its old offset in the new bytes.
//   - endless_line_dropped: an unfinished line grew past 1 MiB and was dropped; its rest comes
//     out later as a line of its own.
//   - split_byte_order_mark: the file's first read held only part of the UTF-8 byte-order mark
//     (a read limit below 3 bytes, or a log caught when it held only one or two bytes), so the
//     mark is not skipped and the first line, which then does not begin with "Log file open,",
//     is not kept.
//   - truncation_reread: a detected truncation starts over, so the lines the shorter file still
//     holds are delivered a second time.
// Lines that exist only between two polls (appended, then cut away before the reader looked)
// are not part of any poll's view and so are not counted as lost.
//
// FERNWALK_MODEL_SEED and FERNWALK_MODEL_SEQUENCES replay one failing sequence: the failure
// message names its seed.
#include "tracking/log_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace fernwalk {
namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// The writer makes only two kinds of lines the pre-selection keeps: a log's first line and
// movement lines. Everything else it writes carries no marker at all.
bool kept_by_model(std::string_view line) {
  return line.starts_with("Log file open,") ||
         line.find("ClientMove Time") != std::string_view::npos;
}

// The complete kept lines of `bytes` cut at once: one "\r" before each "\n" removed.
std::vector<std::string> complete_kept_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t newline; (newline = bytes.find('\n', start)) != std::string_view::npos;
       start = newline + 1) {
    std::string line(bytes.substr(start, newline - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (kept_by_model(line)) lines.push_back(line);
  }
  return lines;
}

// ---- The model of the reader's rules --------------------------------------------------------

struct Expected {
  bool restarted = false;
  bool logExists = false;
  bool catchingUp = false;
  std::vector<std::string> lines;
  bool dropped_endless_line = false;
  bool split_byte_order_mark = false;
};

struct ReaderModel {
  std::uint64_t chunk_limit = 0;
  bool exists = false;
  bool head_valid = false;
  std::string head;
  std::uint64_t offset = 0;
  std::string unfinished;  // bytes after the last "\n" the reader has seen, mark skipped
  std::string consumed;    // the bytes of the current file the reader has read so far

  void reset() {
    head_valid = false;
    head.clear();
    offset = 0;
    unfinished.clear();
    consumed.clear();
  }

  Expected poll(const std::optional<std::string>& file) {
    Expected e;
    if (!file) {
      if (exists) reset();
      exists = false;
      return e;
    }
    exists = e.logExists = true;
    const std::string first = file->substr(0, 64);
    const bool same = head_valid && first.size() >= head.size() &&
                      first.compare(0, head.size(), head) == 0 && file->size() >= offset;
    if (!same) {
      reset();
      e.restarted = true;
      head = first;
      head_valid = true;
    } else if (head.size() < 64) {
      head = first;
    }
    if (offset >= file->size()) return e;
    std::string chunk = file->substr(offset, chunk_limit);
    const bool at_start = offset == 0;
    offset += chunk.size();
    consumed += chunk;
    e.catchingUp = offset < file->size();
    if (at_start && std::string_view(chunk).starts_with(bom)) chunk.erase(0, bom.size());
    if (at_start && chunk.size() < bom.size() && bom.starts_with(chunk)) {
      e.split_byte_order_mark = true;  // the mark is not skipped when it arrives in pieces
    }
    unfinished += chunk;
    const std::size_t last_newline = unfinished.rfind('\n');
    if (last_newline != std::string::npos) {
      e.lines = complete_kept_lines(std::string_view(unfinished).substr(0, last_newline + 1));
      unfinished.erase(0, last_newline + 1);
    }
    if (unfinished.size() > 1048576) {
      unfinished.clear();
      e.dropped_endless_line = true;
    }
    return e;
  }
};

// ---- The writer ------------------------------------------------------------------------------

enum class Change { None, Truncated, Replaced };

class Writer {
 public:
  Writer(std::string path, std::mt19937_64& random) : path_(std::move(path)), random_(random) {}

  const std::optional<std::string>& file() const { return file_; }
  // What last changed bytes that were already there, since the last call.
  Change take_change() {
    const Change c = change_;
    change_ = Change::None;
    return c;
  }

  std::string new_log_start() {
    std::string start = bernoulli(0.3) ? std::string(bom) : std::string();
    start += "Log file open, " + std::to_string(serial_++) + (bernoulli(0.8) ? "\r\n" : "\n");
    return start;
  }

  std::string line() {
    const std::uint64_t roll = random_() % 20;
    std::string text;
    if (roll < 9) {
      text = "[2025.01.02-03.04.05:678][" + std::to_string(roll) +
             "]LogNetPlayerMovement: ClientMove Time " + std::to_string(serial_++) +
             std::string(random_() % 40, 'v');
    } else if (roll < 17) {
      text = "[2025.01.02-03.04.05:678][9]LogTemp: chatter " + std::to_string(serial_++) +
             std::string(random_() % 60, 'c');
    } else if (roll == 17) {
      text = "";
    } else if (roll == 18) {
      text = "\r";
    } else {
      text = "ClientMove Time " + std::to_string(serial_++) + "\r";  // ends in CR CR LF
    }
    return text + (bernoulli(0.7) ? "\r\n" : "\n");
  }

  void append(const std::string& bytes) {
    if (!file_) file_.emplace();
    *file_ += bytes;
    std::FILE* f = std::fopen(path_.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  void truncate(std::size_t size) {
    ASSERT_TRUE(file_);
    if (size < file_->size()) change_ = Change::Truncated;
    file_->resize(size);
    std::filesystem::resize_file(path_, size);
  }

  void replace(const std::string& bytes) {
    const std::string temporary = path_ + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    std::filesystem::rename(temporary, path_);
    file_ = bytes;
    change_ = Change::Replaced;
  }

  void remove() {
    std::filesystem::remove(path_);
    file_.reset();
    change_ = Change::Replaced;
  }

  std::uint64_t next_serial() { return serial_++; }

  bool bernoulli(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }

 private:
  std::string path_;
  std::mt19937_64& random_;
  std::optional<std::string> file_;
  Change change_ = Change::None;
  std::uint64_t serial_ = 0;
};

// ---- One sequence ------------------------------------------------------------------------------

struct Counts {
  std::map<std::string, long> actions;
  std::map<std::string, long> named;
  long polls = 0;
  long caught_up_checks = 0;
  long lines = 0;
};

class Sequence {
 public:
  Sequence(const std::string& path, std::uint64_t seed, Counts& counts)
      : random_(seed), writer_(path, random_), counts_(counts) {
    // Tiny read limits cut lines and the byte-order mark at every place, but need a poll per
    // few bytes, so they come with short sequences.
    static constexpr std::uint64_t limits[] = {
        1, 5, 13, 64, 100, 4096, LogReader::tracker_chunk_limit, LogReader::tracker_chunk_limit};
    model_.chunk_limit = limits[random_() % std::size(limits)];
    max_actions_ = model_.chunk_limit < 64 ? 8 : 40;
    reader_.emplace(path, model_.chunk_limit);
  }

  void run() {
    const int actions = 4 + static_cast<int>(random_() % max_actions_);
    for (int i = 0; i < actions && !::testing::Test::HasFatalFailure(); ++i) {
      act();
      if (writer_.bernoulli(0.25)) {
        poll_until_caught_up();
      } else {
        for (int n = static_cast<int>(random_() % 3); n > 0; --n) poll();
      }
    }
    if (!::testing::Test::HasFatalFailure()) poll_until_caught_up();
  }

  std::string history() const { return history_.str(); }

 private:
  void note(const std::string& action) {
    history_ << action << '\n';
    ++counts_.actions[action.substr(0, action.find(' '))];
  }

  void act() {
    // Writing past what was read is cheap only while that is small (not after an endless line).
    constexpr std::uint64_t small_file = 65536;
    const std::optional<std::string>& file = writer_.file();
    if (!file) {
      if (writer_.bernoulli(0.3)) return note("wait");
      if (writer_.bernoulli(0.3)) {
        // A young log: only the first bytes of its first line so far.
        const std::string start = writer_.new_log_start();
        const std::size_t size = 1 + random_() % std::min<std::size_t>(start.size(), 63);
        note("young " + std::to_string(size));
        writer_.append(start.substr(0, size));
        unfinished_ = start.substr(size);
        return;
      }
      note("create");
      writer_.append(writer_.new_log_start());
      unfinished_.clear();
      return;
    }
    const std::uint64_t roll = random_() % 100;
    if (!unfinished_.empty() && roll < 25) {
      // Finish what an earlier action left unfinished (a line's rest, or the LF after a CR).
      note("finish " + std::to_string(unfinished_.size()));
      writer_.append(unfinished_);
      unfinished_.clear();
    } else if (roll < 50) {
      std::string bytes = unfinished_;
      unfinished_.clear();
      const int lines = 1 + static_cast<int>(random_() % 5);
      for (int n = 0; n < lines; ++n) bytes += writer_.line();
      note("append " + std::to_string(lines));
      writer_.append(bytes);
    } else if (roll < 60) {
      // Half a line now, the rest later: the reader has to hold it back.
      std::string line = unfinished_ + writer_.line();
      const std::size_t cut = random_() % line.size();
      note("half " + std::to_string(cut));
      writer_.append(line.substr(0, cut));
      unfinished_ = line.substr(cut);
    } else if (roll < 66) {
      // CR now, LF later.
      std::string line =
          unfinished_ + "ClientMove Time crlf " + std::to_string(writer_.next_serial()) + "\r";
      note("cr");
      writer_.append(line);
      unfinished_ = "\n";
    } else if (roll < 72) {
      const std::size_t size = file->size();
      std::size_t to = 0;
      switch (random_() % 3) {
        case 0: to = 0; break;
        case 1: to = size > 64 ? 64 + random_() % (size - 64) : size; break;  // keeps the head
        default: to = random_() % (size + 1); break;
      }
      note("truncate " + std::to_string(to));
      writer_.truncate(to);
      unfinished_.clear();
    } else if (roll < 76) {
      // Truncate keeping the head, then write past where the reader was.
      const std::size_t size = file->size();
      if (size <= 64 || model_.offset > small_file) return note("wait");
      const std::size_t to = 64 + random_() % (size - 64);
      note("rewrite " + std::to_string(to));
      writer_.truncate(to);
      std::string bytes;
      while (to + bytes.size() < model_.offset + random_() % 200) bytes += writer_.line();
      writer_.append(bytes);
      unfinished_.clear();
    } else if (roll < 80) {
      note("delete");
      writer_.remove();
      unfinished_.clear();
    } else if (roll < 88) {
      std::string bytes = writer_.new_log_start();
      const int lines = static_cast<int>(random_() % 12);
      for (int n = 0; n < lines; ++n) bytes += writer_.line();
      note("replace " + std::to_string(bytes.size()));
      writer_.replace(bytes);
      unfinished_.clear();
    } else if (roll < 91) {
      // A new log that begins with the same 64 bytes and is longer than what was read.
      if (file->size() < 64 || model_.offset > small_file) return note("wait");
      std::string bytes = file->substr(0, 64) + "\n";
      while (bytes.size() < model_.offset + 1 + random_() % 200) bytes += writer_.line();
      note("samehead " + std::to_string(bytes.size()));
      writer_.replace(bytes);
      unfinished_.clear();
    } else if (roll < 95) {
      // A young log replaces the file: fewer than 64 bytes that grow later.
      const std::string start = writer_.new_log_start();
      const std::size_t size = random_() % start.size();
      note("youngreplace " + std::to_string(size));
      writer_.replace(start.substr(0, size));
      unfinished_ = start.substr(size);
    } else if (roll < 96 && model_.chunk_limit == LogReader::tracker_chunk_limit) {
      // A line that never ends: past 1 MiB the reader gives up on it.
      note("endless");
      writer_.append(unfinished_ + "ClientMove Time endless " +
                     std::string(1048576 + random_() % 1000, 'e'));
      unfinished_ =
          " and its end ClientMove Time " + std::to_string(writer_.next_serial()) + "\r\n";
    } else {
      note("wait");
    }
  }

  void poll() {
    const Change change = writer_.take_change();
    // Whether the bytes the reader has read are still what the file holds there.
    const std::optional<std::string>& file = writer_.file();
    const bool read_bytes_changed = file && model_.offset > 0 && file->size() >= model_.offset &&
                                    file->compare(0, model_.offset, model_.consumed) != 0;
    const Expected e = model_.poll(writer_.file());
    bool restarted = false;
    const std::vector<std::string> lines = reader_->poll(restarted);
    ++counts_.polls;
    counts_.lines += static_cast<long>(lines.size());
    history_ << "  poll -> " << lines.size() << " lines" << (restarted ? ", restarted" : "")
             << '\n';

    ASSERT_EQ(restarted, e.restarted);
    ASSERT_EQ(reader_->logExists(), e.logExists);
    ASSERT_EQ(reader_->catchingUp(), e.catchingUp);
    ASSERT_EQ(reader_->offset(), model_.offset);
    ASSERT_EQ(lines, e.lines);

    if (!e.logExists || e.restarted) {
      delivered_.clear();
      epoch_flagged_ = false;
      epoch_cause_ = change;
    }
    if (!e.logExists) return;
    // The bytes the reader had read are not what the file holds there now, and the reader did
    // not notice: it goes on in the middle of other bytes.
    if (!e.restarted && read_bytes_changed && !epoch_flagged_) {
      ++counts_.named["undetected_rewrite"];
      epoch_flagged_ = true;
    }
    if (e.split_byte_order_mark) {
      ++counts_.named["split_byte_order_mark"];
      epoch_flagged_ = true;
    }
    if (e.dropped_endless_line) {
      ++counts_.named["endless_line_dropped"];
      epoch_flagged_ = true;
    }
    for (const std::string& line : lines) {
      const bool seen_before = ever_delivered_.count(line) > 0;
      if (seen_before && !epoch_flagged_) {
        ASSERT_EQ(epoch_cause_, Change::Truncated) << "delivered twice: " << line;
        ++counts_.named["truncation_reread"];
      }
      ever_delivered_.insert(line);
      delivered_.push_back(line);
    }
    if (!e.catchingUp && !epoch_flagged_) {
      ++counts_.caught_up_checks;
      ASSERT_EQ(delivered_, complete_kept_lines(strip_bom(*writer_.file())))
          << "the reader has caught up but did not deliver exactly the file's complete lines";
    }
  }

  static std::string_view strip_bom(std::string_view bytes) {
    if (bytes.starts_with(bom)) bytes.remove_prefix(bom.size());
    return bytes;
  }

  void poll_until_caught_up() {
    for (int n = 0; n < 100000 && !::testing::Test::HasFatalFailure(); ++n) {
      poll();
      if (!reader_->catchingUp()) return;
    }
    FAIL() << "the reader never caught up";
  }

  std::mt19937_64 random_;
  Writer writer_;
  ReaderModel model_;
  std::optional<LogReader> reader_;
  Counts& counts_;
  std::uint64_t max_actions_ = 40;
  std::string unfinished_;
  std::vector<std::string> delivered_;    // since the reader last started over
  std::set<std::string> ever_delivered_;  // across the whole sequence
  bool epoch_flagged_ = false;            // a named situation happened since then
  Change epoch_cause_ = Change::None;     // what made the reader start over
  std::ostringstream history_;
};

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(LogReaderModel, RandomWritesAndPollsMatchTheRules) {
  const std::uint64_t first_seed = env_number("FERNWALK_MODEL_SEED", 1);
  const std::uint64_t sequences = env_number("FERNWALK_MODEL_SEQUENCES", 2000);
  Counts counts;
  for (std::uint64_t seed = first_seed; seed < first_seed + sequences; ++seed) {
    testing::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    Sequence sequence(folder / "TheIsle.log", seed, counts);
    sequence.run();
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "sequence seed " << seed
                    << " failed; replay it with FERNWALK_MODEL_SEED=" << seed
                    << " FERNWALK_MODEL_SEQUENCES=1. Its actions:\n"
                    << sequence.history();
      return;
    }
  }

  std::ostringstream summary;
  summary << sequences << " sequences, " << counts.polls << " polls, " << counts.lines << " lines, "
          << counts.caught_up_checks << " caught-up checks; actions:";
  for (const auto& [name, n] : counts.actions) summary << ' ' << name << '=' << n;
  summary << "; named situations:";
  for (const auto& [name, n] : counts.named) summary << ' ' << name << '=' << n;
  std::cout << summary.str() << '\n';

  // A full run must reach every situation, or it tests less than it claims.
  if (sequences >= 1000) {
    for (const char* name : {"undetected_rewrite", "endless_line_dropped", "truncation_reread"}) {
      EXPECT_GT(counts.named[name], 0) << name << " never happened; " << summary.str();
    }
    EXPECT_GT(counts.caught_up_checks, static_cast<long>(sequences));
  }
}

}  // namespace
}  // namespace fernwalk
