// Files, paths and text encoding: a thin, stateless layer over the file system.
//
// Every path and text is UTF-8; conversion to the system's form happens inside each call.
// File contents are raw bytes, held in std::string. Nothing throws: failures are booleans or
// empty results, and only write_file_atomic hands back the system's error sentence.
#pragma once

#include <cstdint>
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
bool write_file_atomic(const std::string& path, std::string_view bytes, std::string& error);
// Appends to `path`, creating it when missing, with one write of all the bytes.
bool append_file(const std::string& path, std::string_view bytes);
// Renames without replacing an existing target; the rename reaches the disk before returning.
bool move_file(const std::string& from, const std::string& to);
// Copies, replacing an existing target.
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
// An offset at or past the end, or a maximum of 0, gives an empty buffer and true.
bool read_file_range(const std::string& path, std::uint64_t offset, std::uint64_t max_count,
                     std::string& buffer, std::uint64_t& size);
bool read_file(const std::string& path, std::string& buffer);

}  // namespace fernwalk
