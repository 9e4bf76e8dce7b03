// The file operations of replacing the program's own file that the general file layer does
// not offer: writing a new program file ready to run, renaming over an existing file, and the
// system's numeric error code that the update's log lines carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fernwalk {

// Fernwalk's own program file is read (to compare it with a download) only when it is a regular
// file of at most this size: the program is a few megabytes, and what stands at its path may
// be anything by now.
inline constexpr std::uint64_t program_file_limit_bytes = std::uint64_t{512} << 20;

// Where an update keeps the previous program file: PATH.old, or PATH.old-1 ... PATH.old-19
// when an older copy still holds a name (a copy that has not ended yet).
inline constexpr int old_copy_names = 20;
inline std::string old_copy_path(const std::string& program_path, int attempt) {
  std::string path = program_path + ".old";
  if (attempt > 0) path += "-" + std::to_string(attempt);
  return path;
}

// Creates `path` (replacing a file of that name, never writing through a link) with every
// byte of `bytes`, made executable like the program file `model`, and flushed to the disk.
// True only when all bytes were written; otherwise last_system_error() tells why.
bool write_program_file(const std::string& path, std::string_view bytes, const std::string& model);

// Renames `from` to `to`, replacing an existing file `to`.
bool replace_file(const std::string& from, const std::string& to);

// The calling thread's last system error code (errno, or GetLastError on Windows).
std::uint32_t last_system_error();

}  // namespace fernwalk
