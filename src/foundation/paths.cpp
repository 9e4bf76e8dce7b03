// Joining and splitting paths as text. Both separators are recognised when a path is inspected,
// because paths typed by users, written by the game or built on the other platform may use
// either; joining uses the platform's own.
#include "foundation/files.h"

namespace fernwalk {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && !is_separator(joined.back())) {
    joined += path_separator();
  }
  joined += name;
  return joined;
}

std::string parent_folder(std::string_view path) {
  const std::size_t last = path.find_last_of("/\\");
  if (last == std::string_view::npos) {
    return {};
  }
  return std::string(path.substr(0, last));
}

}  // namespace fernwalk
