/*
 * Settles the answer from the path's prefix where it can and asks the callback only about the
 * rest; an unset callback counts as no.
 */
#include "update/package_install.h"

#include <string_view>

namespace fernwalk {

bool installed_by_package_manager(const std::string& program_path,
                                  const std::function<bool(const std::string&)>& owned_by_package) {
  if (program_path.empty()) return false;
  const std::string_view path(program_path);
  if (path.starts_with("/usr/") && !path.starts_with("/usr/local/")) return true;
  return owned_by_package && owned_by_package(program_path);
}

}  // namespace fernwalk
