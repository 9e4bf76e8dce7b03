// The parts of the file layer that are the same on every system, built on the per-system
// operations.
#include <atomic>

#include "foundation/files.h"

namespace fernwalk {

namespace {

std::atomic<FileStepWatcher> file_step_watcher{nullptr};

}  // namespace

WholeRead read_whole_file(const std::string& path, std::uint64_t max_bytes, std::string& bytes) {
  bytes.clear();
  switch (file_kind(path)) {
    case FileKind::Missing: return WholeRead::Missing;
    case FileKind::Folder:
    case FileKind::Other: return WholeRead::NotRegular;
    case FileKind::Regular: break;
  }
  // The size first, so that a huge file costs no memory at all; then at most one byte more than
  // allowed, so that one growing meanwhile is caught without reading it all.
  std::uint64_t size = 0;
  std::string none;
  if (!read_file_range(path, 0, 0, none, size)) {
    return file_kind(path) == FileKind::Other ? WholeRead::NotRegular : WholeRead::Failed;
  }
  if (size > max_bytes) return WholeRead::TooLarge;
  if (!read_file_range(path, 0, max_bytes + 1, bytes, size)) {
    bytes.clear();
    return file_kind(path) == FileKind::Other ? WholeRead::NotRegular : WholeRead::Failed;
  }
  if (size > max_bytes || bytes.size() > max_bytes) {
    bytes.clear();
    return WholeRead::TooLarge;
  }
  if (bytes.size() != size) {
    bytes.clear();
    return WholeRead::Failed;
  }
  return WholeRead::Read;
}

int remove_leftover_temporaries(const std::string& folder) {
  int removed = 0;
  for (const FileEntry& entry : list_files(folder)) {
    if (!std::string_view(entry.name).ends_with(temporary_file_suffix)) continue;
    if (remove_file(join_path(folder, entry.name))) ++removed;
  }
  return removed;
}

void watch_file_steps(FileStepWatcher watcher) { file_step_watcher.store(watcher); }

void before_file_step(FileStep step, const std::string& path) {
  if (const FileStepWatcher watcher = file_step_watcher.load()) watcher(step, path);
}

}  // namespace fernwalk
