#include <unistd.h>

#include <fstream>
#include <iterator>

#include "update/process_program_file.h"

namespace fernwalk {
namespace {

// The value of `name` in the process's environment, which only its own user may read.
std::string environment_value_of(const std::string& process_folder, const std::string& name) {
  std::ifstream in(process_folder + "/environ", std::ios::binary);
  const std::string prefix = name + "=";
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
  }
  return {};
}

}  // namespace

std::string process_program_file(ProcessId pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  char target[4096];
  const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  std::string path(target, static_cast<std::size_t>(length));
  // A file that was replaced since it started (an update's new file) or one in memory.
  constexpr std::string_view deleted = " (deleted)";
  if (path.size() > deleted.size() && path.ends_with(deleted)) {
    path.resize(path.size() - deleted.size());
  }
  if (path.rfind("/memfd:", 0) == 0) return environment_value_of(folder, program_file_variable);
  return path;
}

}  // namespace fernwalk
