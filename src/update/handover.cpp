/*
 * Gets the previous copy of the program out of the way, both its process and its renamed files,
 * without reporting failures to the caller.
 */
#include "update/handover.h"

#include "foundation/files.h"

namespace fernwalk {

void take_over_from(ProcessId pid, const TakeOverTimes& times) {
  if (pid == 0 || pid == current_process_id()) return;
  if (wait_for_process_exit(pid, times.grace_ms)) return;
  terminate_process(pid);
  wait_for_process_exit(pid, times.after_terminate_ms);
}

void delete_leftover_copies(const std::string& program_path) {
  const std::size_t cut = program_path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? program_path : program_path.substr(cut + 1);
  // A path ending in a separator has no file name; the prefix would then be a bare ".old" and
  // match unrelated files.
  if (name.empty()) return;
  const std::string prefix = name + ".old";
  const std::string folder = parent_folder(program_path);
  for (const FileEntry& entry : list_files(folder)) {
    if (entry.name.starts_with(prefix)) remove_file(join_path(folder, entry.name));
  }
}

}  // namespace fernwalk
