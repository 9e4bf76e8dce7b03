// Whether the running program was installed by a package manager (a .deb, say), which then
// updates it: such a copy must not replace its own file, which lies in a folder of the system
// that the player's own process may not, and should not, write to.
#pragma once

#include <functional>
#include <string>

namespace fernwalk {

// `program_path` is the running program's file; `owned_by_package` asks the system's package
// database whether a package owns a file. A file under /usr (but not /usr/local, the
// administrator's own) counts as the package manager's even where no database says so.
bool installed_by_package_manager(const std::string& program_path,
                                  const std::function<bool(const std::string&)>& owned_by_package);

// The system's package database: on Debian and its kin, dpkg's list of each package's files;
// false where there is none (and on Windows).
bool file_owned_by_package(const std::string& path);

}  // namespace fernwalk
