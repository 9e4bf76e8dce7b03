/*
 * Turns restart arguments into process ids, waits for or ends one such process, and removes old
 * program files by name. The functions share no state: the ids parsed here are what take_over_from
 * takes, one at a time. A sweep made after that wait can also remove a file the old process was
 * still using.
 */
#include "update/take_over.h"

#include <charconv>
#include <cstdint>

#include "foundation/files.h"

namespace fernwalk {
namespace {

// A process id as a restart writes it: decimal digits only, within 32 bits, not 0.
bool parse_process_id(std::string_view text, ProcessId& pid) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The 64-bit value lets 4294967296 parse and then fail the range test; a number too long even
  // for 64 bits fails through error.
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 ||
      value > UINT32_MAX) {
    return false;
  }
  pid = static_cast<ProcessId>(value);
  return true;
}

}  // namespace

TakeOverArgs parse_take_over_args(const std::vector<std::string>& args) {
  TakeOverArgs result;
  // Positions 1 to count - 2: every argument that has another one after it.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string& flag = args[i];
    // Set before the id is parsed, so "--recovered x" still marks a recovery but adds no process.
    if (flag == "--recovered") result.recovered = true;
    if (flag != "--updated" && flag != "--recovered") continue;
    ProcessId pid = 0;
    if (parse_process_id(args[i + 1], pid)) result.replaced.push_back(pid);
  }
  return result;
}

void take_over_from(ProcessId pid, const TakeOverTimes& times) {
  // Without the test for its own id, this process would wait out the grace time and then end
  // itself.
  if (pid == 0 || pid == current_process_id()) return;
  if (wait_for_process_exit(pid, times.grace_ms)) return;
  terminate_process(pid);
  wait_for_process_exit(pid, times.after_terminate_ms);
}

void delete_leftover_copies(const std::string& program_path) {
  const std::size_t cut = program_path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? program_path : program_path.substr(cut + 1);
  // A path ending in a separator leaves no name; the prefix would then be just ".old" and match
  // files of other programs.
  if (name.empty()) return;
  const std::string prefix = name + ".old";
  const std::string folder = parent_folder(program_path);
  for (const FileEntry& entry : list_files(folder)) {
    if (entry.name.starts_with(prefix)) remove_file(join_path(folder, entry.name));
  }
}

}  // namespace fernwalk
