#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "update/program_file.h"

namespace fernwalk {
namespace {

// Makes a finished rename survive a crash: the folder's entry has to reach the disk too.
void sync_folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool write_program_file(const std::string& path, std::string_view bytes, const std::string& model) {
  mode_t mode = 0755;
  struct stat model_status {};
  if (::stat(model.c_str(), &model_status) == 0) {
    mode = (model_status.st_mode & 0777) | S_IRUSR | S_IXUSR;
  }
  // Unlinking first replaces a link or any other file by a new one of our own.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (wrote == 0) {
      errno = EIO;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (ok && ::fchmod(fd, mode) != 0) ok = false;  // the umask may have taken bits away
  if (ok && ::fsync(fd) != 0) ok = false;
  const int error = errno;
  if (::close(fd) != 0 && errno != EINTR && ok) return false;
  errno = error;
  return ok;
}

bool replace_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  sync_folder_of(to);
  return true;
}

std::uint32_t last_system_error() { return static_cast<std::uint32_t>(errno); }

}  // namespace fernwalk
