// The file operations on POSIX systems.
//
// Where Linux behaves differently from the Windows file system the rest of Fernwalk was written
// against, the difference is made up here, so that callers see one behaviour everywhere:
// - a read-only target refuses to be replaced by the atomic write (rename() alone would replace
//   it), reported with the sentence for a denied access;
// - move_file never replaces an existing target (rename() alone would);
// - "read-only" is the owner's write permission, the nearest thing to the read-only attribute;
// - a folder is not a file: opening one for reading fails, as it does on Windows; nor is a
//   FIFO or a device, which Windows paths never name: reads refuse them without waiting.
// Opening a file never blocks anyone else's rename, delete or append on Linux, so the shared
// reading that the log reader depends on needs nothing special.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>  // PATH_MAX
#include <cstdio>   // RENAME_NOREPLACE
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/files.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace fernwalk {

namespace {

constexpr std::size_t read_piece_bytes = 1 << 20;

bool write_all(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes every byte to a freshly opened descriptor, optionally forces it to the disk, and
// closes it. errno still describes the failing step when this returns false, so that the
// atomic write's error text names what went wrong and not the clean-up.
bool write_and_close(int fd, std::string_view bytes, bool sync) {
  const bool written = write_all(fd, bytes) && (!sync || ::fsync(fd) == 0);
  const int write_error = errno;
  // Linux releases the descriptor even when close() is interrupted.
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  if (!written) {
    errno = write_error;
    return false;
  }
  return closed;
}

// The folder a path's entry lives in, as the system sees it (only '/' separates here).
std::string containing_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A rename or a new entry reaches the disk only when its folder is synced. Best effort: some
// file systems cannot sync a folder, and by now the entry has changed whatever happens.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// rename() without replacing an existing target, atomically wherever the file system allows.
bool rename_no_replace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  // Called directly: older C libraries have no wrapper for it.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // The file system does not know the flag. A hard link refuses an existing target just as
  // atomically; the old name is dropped afterwards.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    const int unlink_error = errno;
    ::unlink(to.c_str());
    errno = unlink_error;
    return false;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // Neither (some FUSE and FAT file systems): look, then rename. Only a target created in the
  // instant between the two could still be replaced.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The file a link names, following a chain of links; the path itself when it is no link. A link
// whose target is gone names that target, which the write then creates. Empty, with ELOOP,
// for a chain that never ends.
std::string file_the_link_names(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return current;
    target.resize(static_cast<std::size_t>(length));
    if (target.empty()) return current;
    current = target.front() == '/' ? target : containing_folder(current) + "/" + target;
  }
  errno = ELOOP;
  return {};
}

// A new temporary file of our own: whatever holds the name now (a killed write's leftover, a
// link someone planted) is removed first, and the file is created exclusively, so the bytes
// can never go through a link to some other file. It starts with the permissions of the file
// it will replace, so an edit does not widen or narrow who may read that file.
int create_temporary(const std::string& temporary, const std::string& target) {
  before_file_step(FileStep::Remove, temporary);
  ::unlink(temporary.c_str());
  mode_t mode = 0666;
  struct stat existing {};
  const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces) mode = existing.st_mode & 07777;
  before_file_step(FileStep::Create, temporary);
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && replaces) ::fchmod(fd, mode);  // past the umask, as the file had it
  return fd;
}

// strerror_r comes in two forms: the GNU one returns the text, the XSI one fills the buffer and
// returns 0. Overloading on the result type takes whichever the C library declares.
[[maybe_unused]] const char* error_text_from(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* error_text_from(const char* result, const char* /*buffer*/) {
  return result;
}

std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

char path_separator() { return '/'; }

std::string linked_file(const std::string& path) {
  const std::string target = file_the_link_names(path);
  return target.empty() ? path : target;
}

std::string last_error_text() {
  const int code = errno;
  char buffer[256] = {};
  const char* text = error_text_from(::strerror_r(code, buffer, sizeof buffer), buffer);
  std::string message = text != nullptr ? text : "";
  // The C library invents "Unknown error N" for codes it has no sentence for; that is not the
  // system's own text, so it gets the same plain form as any other code without one.
  if (message.empty() || message.rfind("Unknown error", 0) == 0) {
    message = "error " + std::to_string(static_cast<unsigned>(code));
  }
  while (!message.empty() &&
         (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileKind file_kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileKind::Missing;
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  return S_ISDIR(info.st_mode) ? FileKind::Folder : FileKind::Other;
}

bool entry_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

FileStamp file_stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  constexpr std::int64_t nano = 1000000000;
  return FileStamp{true, static_cast<std::uint64_t>(info.st_size),
                   std::int64_t{info.st_mtim.tv_sec} * nano + info.st_mtim.tv_nsec,
                   std::int64_t{info.st_ctim.tv_sec} * nano + info.st_ctim.tv_nsec,
                   static_cast<std::uint64_t>(info.st_ino)};
}

bool is_read_only(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

bool ensure_directory(const std::string& path) {
  if (path.empty()) return false;
  if (is_directory(path)) return true;
  // Create every prefix that ends before a '/', then the whole path. Existing ones fail with
  // EEXIST, and so does one that someone else creates at the same moment; the final look
  // decides, whatever each step said.
  std::size_t end = path.find('/', 1);
  while (true) {
    ::mkdir(path.substr(0, end).c_str(), 0777);
    if (end == std::string::npos) break;
    end = path.find('/', end + 1);
  }
  return is_directory(path);
}

bool remove_file(const std::string& path) {
  before_file_step(FileStep::Remove, path);
  return ::unlink(path.c_str()) == 0;
}

bool clear_read_only(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

bool write_file(const std::string& path, std::string_view bytes) {
  before_file_step(FileStep::Create, path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  before_file_step(FileStep::Write, path);
  return write_and_close(fd, bytes, false);
}

bool write_file_atomic(const std::string& path, std::string_view bytes, std::string& error) {
  return write_file_atomic_if(path, bytes, nullptr, error) == AtomicWrite::Written;
}

AtomicWrite write_file_atomic_if(const std::string& path, std::string_view bytes,
                                 const std::function<bool()>& still_current, std::string& error) {
  const std::string target = file_the_link_names(path);
  if (target.empty()) {
    error = last_error_text();
    return AtomicWrite::Failed;
  }
  const std::string temporary = target + std::string(temporary_file_suffix);
  const int fd = create_temporary(temporary, target);
  if (fd < 0) {
    error = last_error_text();
    return AtomicWrite::Failed;
  }
  // The new content must be on the disk before the rename makes it the target's, or a power
  // cut could leave the target empty.
  before_file_step(FileStep::Write, temporary);
  bool ok = write_and_close(fd, bytes, true);
  if (ok && still_current && !still_current()) {
    ::unlink(temporary.c_str());
    return AtomicWrite::TargetChanged;
  }
  if (ok) {
    if (is_read_only(target)) {
      // Windows refuses to rename over a read-only file; rename() would not. The same refusal,
      // with the sentence for a denied access, keeps Fernwalk's promise never to touch a file
      // the user marked read-only.
      errno = EACCES;
      ok = false;
    } else {
      before_file_step(FileStep::Replace, target);
      ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    }
  }
  if (!ok) {
    error = last_error_text();
    ::unlink(temporary.c_str());
    return AtomicWrite::Failed;
  }
  sync_folder(containing_folder(target));
  return AtomicWrite::Written;
}

bool append_file(const std::string& path, std::string_view bytes) {
  // Not waiting on a FIFO that nobody reads: the line is lost instead.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  return write_and_close(fd, bytes, false);
}

bool move_file(const std::string& from, const std::string& to) {
  before_file_step(FileStep::Move, to);
  if (!rename_no_replace(from, to)) return false;
  const std::string to_folder = containing_folder(to);
  const std::string from_folder = containing_folder(from);
  sync_folder(to_folder);
  if (from_folder != to_folder) sync_folder(from_folder);
  return true;
}

bool copy_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat source {};
  if (::fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    ::close(in);
    errno = EINVAL;
    return false;
  }
  before_file_step(FileStep::Copy, to);
  // Opened without truncating first: a target that is the source itself (the same path, or a
  // link to it) must fail, not be emptied before it is read.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  struct stat target {};
  bool ok = ::fstat(out, &target) == 0 &&
            !(target.st_dev == source.st_dev && target.st_ino == source.st_ino) &&
            ::ftruncate(out, 0) == 0;
  std::vector<char> piece(64 * 1024);
  auto left = static_cast<std::uint64_t>(source.st_size);
  while (ok && left > 0) {
    const ssize_t got = ::read(in, piece.data(), std::min<std::uint64_t>(piece.size(), left));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = write_all(out, std::string_view(piece.data(), static_cast<std::size_t>(got)));
    left -= static_cast<std::uint64_t>(got);
  }
  ::close(in);
  const bool closed = ::close(out) == 0 || errno == EINTR;
  return ok && closed;
}

std::string local_app_data_folder() {
  // Relative values are invalid by the XDG rules and are ignored.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    return without_trailing_slashes(data_home);
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return join_path(without_trailing_slashes(home), ".local/share");
  }
  return {};
}

std::vector<FileEntry> list_files(const std::string& folder) {
  std::vector<FileEntry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Links are followed, as is_file and is_directory do: a link to a folder is a folder and
    // is skipped, a link to a file is listed with the file's size. A link whose target is
    // gone is not a folder, so it is listed, with nothing in it.
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, 0) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
    } else if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      info.st_size = 0;
    } else {
      continue;  // removed while the folder was being read
    }
    entries.push_back({std::string(name), static_cast<std::uint64_t>(info.st_size)});
  }
  ::closedir(dir);
  return entries;
}

bool read_file_range(const std::string& path, std::uint64_t offset, std::uint64_t max_count,
                     std::string& buffer, std::uint64_t& size) {
  // Whatever happens, the buffer ends up holding exactly the bytes read. Its old bytes are
  // kept until then only so that a caller reading chunk after chunk into the same buffer does
  // not pay for zero-filling it again on every call.
  // O_NONBLOCK only matters for a FIFO found at the path: it must not hang the caller.
  before_file_step(FileStep::Read, path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    buffer.clear();
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    buffer.clear();
    return false;
  }
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  size = file_size;
  if (offset >= file_size || max_count == 0) {
    buffer.clear();
  } else {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Sized once to what the file holds now; a file that shrinks meanwhile gives fewer bytes,
    // one that grows is read up to this size and the rest is left for the next call.
    const auto wanted = static_cast<std::size_t>(std::min(max_count, file_size - offset));
    if (buffer.capacity() < wanted) buffer.clear();  // nothing old worth copying on the move
    if (buffer.size() < wanted) buffer.resize(wanted);
    std::size_t done = 0;
    while (done < wanted) {
      const std::size_t piece = std::min(wanted - done, read_piece_bytes);
      const ssize_t got =
          ::pread(fd, buffer.data() + done, piece, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    buffer.resize(done);
  }
  ::close(fd);
  return true;
}

bool read_file(const std::string& path, std::string& buffer) {
  std::uint64_t size = 0;
  return read_file_range(path, 0, (std::uint64_t{1} << 63) - 1, buffer, size);
}

}  // namespace fernwalk
