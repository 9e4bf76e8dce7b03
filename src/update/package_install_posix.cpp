#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "update/package_install.h"

extern char** environ;

namespace fernwalk {

bool file_owned_by_package(const std::string& path) {
  // dpkg's own answer ("dpkg-query --search"): its database's layout is dpkg's business. The
  // path is taken as a pattern, so one with a pattern's characters is never asked about (the
  // program's own path has none). Asked only when an update is asked for.
  if (path.empty() || path.front() != '/' || path.find_first_of("*?[\\") != std::string::npos) {
    return false;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "dpkg-query";
  char search[] = "--search";
  std::string pattern = path;
  char* arguments[] = {program, search, pattern.data(), nullptr};
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, program, &files, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&files);
  if (started != 0) return false;  // no dpkg here
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fernwalk
