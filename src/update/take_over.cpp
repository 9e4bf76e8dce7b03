#include "update/take_over.h"

#include <charconv>
#include <cstdint>

#include "foundation/ascii_case.h"
#include "foundation/files.h"
#include "update/process_program_file.h"
#include "update/program_file.h"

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

std::string file_name_of(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The path the program is known by when the running file is one an update left beside it.
std::string known_program_path(const std::string& program_path) {
  if (program_path.ends_with(".new")) return program_path.substr(0, program_path.size() - 4);
  const std::size_t old = program_path.rfind(".old");
  if (old != std::string::npos && old > program_path.find_last_of("/\\") + 1) {
    const std::string_view rest = std::string_view(program_path).substr(old + 4);
    const bool numbered = rest.size() >= 2 && rest[0] == '-' &&
                          rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
    if (rest.empty() || numbered) return program_path.substr(0, old);
  }
  return program_path;
}

}  // namespace

bool is_copy_of_fernwalk(const std::string& image_name, const std::string& program_file,
                         const std::string& own_program_path) {
  // Letter case aside, as Windows compares paths (on Linux two such files are a rarity).
  if (!program_file.empty() && !own_program_path.empty() &&
      equals_ignore_case(known_program_path(program_file), known_program_path(own_program_path))) {
    return true;
  }
  const std::string own_name = file_name_of(own_program_path);
  for (const std::string_view name : {std::string_view(own_name), std::string_view("fernwalk"),
                                      std::string_view("Fernwalk.exe")}) {
    if (!name.empty() && equals_ignore_case(image_name, name)) return true;
  }
  return false;
}

std::string take_over_from_copy(ProcessId pid, const std::string& own_program_path,
                                const TakeOverTimes& times) {
  if (pid == 0 || pid == current_process_id()) return {};
  const auto copy = [&] {
    return is_copy_of_fernwalk(process_image_name(pid), process_program_file(pid),
                               own_program_path);
  };
  const std::string name = process_image_name(pid);
  if (name.empty() && wait_for_process_exit(pid, 0)) return {};
  const std::string which = "process " + std::to_string(pid) + " (" + name + ")";
  if (!copy()) return "The replaced copy's " + which + " is not Fernwalk; left alone";
  if (wait_for_process_exit(pid, times.grace_ms)) return "The replaced copy, " + which + ", ended";
  // The id may have gone to another process meanwhile: ask again right before ending it.
  if (!copy()) return "The replaced copy's " + which + " is not Fernwalk any more; left alone";
  terminate_process(pid);
  wait_for_process_exit(pid, times.after_terminate_ms);
  return "The replaced copy, " + which + ", did not end in time and was ended";
}

std::string restore_missing_program_file(const std::string& program_path) {
  if (program_path.empty()) return {};
  const std::string known = known_program_path(program_path);
  if (is_file(known) || is_directory(known)) return {};
  std::vector<std::string> sources = {known + ".new"};
  for (int attempt = 0; attempt < old_copy_names; ++attempt) {
    sources.push_back(old_copy_path(known, attempt));
  }
  for (const std::string& source : sources) {
    if (!is_file(source)) continue;
    // The running file itself is copied, so that it keeps the name it runs under; any other
    // is moved, which leaves no copy for a later start to take for a leftover.
    bool put_back = false;
    if (source == program_path) {
      std::string bytes;
      put_back = read_whole_file(source, program_file_limit_bytes, bytes) == WholeRead::Read &&
                 write_program_file(known, bytes, source);
    } else {
      put_back = move_file(source, known);
    }
    if (put_back) return "The program file was missing; put back from " + source;
    return "The program file is missing and could not be put back from " + source + ", error " +
           std::to_string(last_system_error());
  }
  return {};
}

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
  const std::string name = file_name_of(program_path);
  if (name.empty()) return;
  const std::string prefix = name + ".old";
  const std::string folder = parent_folder(program_path);
  for (const FileEntry& entry : list_files(folder)) {
    if (entry.name.starts_with(prefix)) remove_file(join_path(folder, entry.name));
  }
}

}  // namespace fernwalk
