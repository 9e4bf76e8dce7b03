#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/windowed_launch.h"
#include "foundation/processes.h"

extern char** environ;

namespace fernwalk {
namespace {

// Kernels since 6.3 may be set to refuse running a file in memory unless it asks to be
// executable; older ones do not know the flag and refuse it.
#ifndef MFD_EXEC
constexpr unsigned int MFD_EXEC = 0x10U;
#endif

int memory_file() {
  const int fd = memfd_create("fernwalk", MFD_CLOEXEC | MFD_EXEC);
  return fd >= 0 || errno != EINVAL ? fd : memfd_create("fernwalk", MFD_CLOEXEC);
}

bool write_all(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

int run_carried_program(std::span<const unsigned char> program, char** argv) {
  const int fd = memory_file();
  if (fd >= 0 && write_all(fd, program) &&
      setenv(program_file_variable, current_program_path().c_str(), 1) == 0) {
    fexecve(fd, argv, environ);
  }
  std::fprintf(stderr, "fernwalk: cannot start the window: %s\n", std::strerror(errno));
  if (fd >= 0) close(fd);
  return 1;
}

}  // namespace fernwalk
