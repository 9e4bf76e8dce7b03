// Files, paths and text encoding: a thin, stateless layer over the file system.
//
// Every path and text is UTF-8; conversion to the system's form happens inside each call.
// File contents are raw bytes, held in std::string. Nothing throws: failures are booleans or
// empty results, and only write_file_atomic hands back the system's error sentence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

struct FileEntry {
  std::string name;        // the entry's own name, without its folder
  std::uint64_t size = 0;  // bytes
};

// The system's own sentence for the calling thread's last error, without trailing line
// breaks or blanks; "error N" when the system has none.
std::string last_error_text();

bool is_file(const std::string& path);
bool is_directory(const std::string& path);
bool is_read_only(const std::string& path);

// What a path names, links followed. `Other` is anything that is neither a plain file nor a
// folder (a FIFO, a device, a socket): nothing Fernwalk reads or copies.
enum class FileKind { Missing, Regular, Folder, Other };
FileKind file_kind(const std::string& path);
// True when the path itself exists, even as a link whose target is gone.
bool entry_exists(const std::string& path);

// What can be seen of a file without opening it: enough to tell that it was written, replaced
// or removed since the last look, so a caller may keep what it read until the stamp changes.
struct FileStamp {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;   // the system's own units; only compared
  std::int64_t changed = 0;    // status change (POSIX) or creation (Windows), same units
  std::uint64_t identity = 0;  // inode number; 0 where the system has none at hand
  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::string& path);
// True when the folder exists afterwards; creates every missing parent.
bool ensure_directory(const std::string& path);
bool remove_file(const std::string& path);
bool clear_read_only(const std::string& path);

// Creates or truncates `path` and writes every byte; not atomic.
bool write_file(const std::string& path, std::string_view bytes);
// Writes a temporary sibling (path + ".fernwalk.tmp") and renames it over `path`. On failure
// the target is untouched, the temporary file is gone and `error` holds the system's sentence.
// When `path` is a link, the file it names gets the content, through a temporary beside that
// file, and the link stays. The temporary is always a new file of its own: a leftover of that
// name (a killed write's, or a link planted there) is removed first, never written through.
bool write_file_atomic(const std::string& path, std::string_view bytes, std::string& error);

enum class AtomicWrite { Written, Failed, TargetChanged };
// write_file_atomic for a file that another program may rewrite at the same moment:
// `still_current` is asked once the new content is on the disk, right before the rename, and
// when it says no nothing is replaced (TargetChanged; the temporary is gone, `error` untouched).
AtomicWrite write_file_atomic_if(const std::string& path, std::string_view bytes,
                                 const std::function<bool()>& still_current, std::string& error);

// The file a link at `path` names, following a chain of links (the path itself when it is no
// link): where write_file_atomic writes, and puts its temporary beside.
std::string linked_file(const std::string& path);

// The suffix of write_file_atomic's temporary files.
inline constexpr std::string_view temporary_file_suffix = ".fernwalk.tmp";
// Removes the temporaries that killed atomic writes left in `folder`; how many were removed.
int remove_leftover_temporaries(const std::string& folder);
// Appends to `path`, creating it when missing, with one write of all the bytes.
bool append_file(const std::string& path, std::string_view bytes);
// Renames without replacing an existing target; the rename reaches the disk before returning.
bool move_file(const std::string& from, const std::string& to);
// Copies a regular file, replacing an existing target. Anything else at `from` (a FIFO, a
// device) is refused without waiting on it, and no more than the size the source had when it
// was opened is copied, so a file that keeps growing cannot fill the disk.
bool copy_file(const std::string& from, const std::string& to);

// The user's local application-data folder without a trailing separator; empty when unknown.
std::string local_app_data_folder();

// The separator join_path puts between a folder and a name: '/' on Linux, '\\' on Windows.
char path_separator();

// Joins with the platform's separator; a folder already ending in either separator keeps it.
// An empty folder gives the name alone; the name is never inspected.
std::string join_path(std::string_view folder, std::string_view name);
// Everything before the last '\' or '/'; empty when there is none.
std::string parent_folder(std::string_view path);

// Every entry of `folder` that is not a directory, in the system's order; empty on failure.
std::vector<FileEntry> list_files(const std::string& folder);

// Reads up to `max_count` bytes from `offset` while others may append to, rename or delete the
// file. True when the file could be opened and its size read; `size` is then the file's size.
// Only a regular file is read: anything else is refused without waiting on it.
// An offset at or past the end, or a maximum of 0, gives an empty buffer and true.
bool read_file_range(const std::string& path, std::uint64_t offset, std::uint64_t max_count,
                     std::string& buffer, std::uint64_t& size);
bool read_file(const std::string& path, std::string& buffer);

enum class WholeRead { Read, Missing, NotRegular, TooLarge, Failed };
// Reads all of a regular file of at most `max_bytes`. Anything else at the path is refused
// without waiting on it (NotRegular), a larger file is not read at all (TooLarge), and a read
// that ends early (a file changing size meanwhile, an input/output error) is Failed: a caller
// that edits or restores a file must never build on part of it.
WholeRead read_whole_file(const std::string& path, std::uint64_t max_bytes, std::string& bytes);

// A test's way to see each step Fernwalk takes on the disk, and to stop the program at a chosen
// one as a kill would: the watcher is told of each step before it is taken. None is set in a
// real run.
enum class FileStep { Read, Create, Write, Replace, Remove, Move, Copy };
using FileStepWatcher = void (*)(FileStep step, const std::string& path);
void watch_file_steps(FileStepWatcher watcher);
void before_file_step(FileStep step, const std::string& path);

}  // namespace fernwalk
