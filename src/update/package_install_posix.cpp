#include <dirent.h>

#include <fstream>
#include <string>

#include "update/package_install.h"

namespace fernwalk {

bool file_owned_by_package(const std::string& path) {
  // One file per installed package, one path a line. Read only when an update is asked for.
  const std::string folder = "/var/lib/dpkg/info";
  DIR* lists = opendir(folder.c_str());
  if (lists == nullptr) return false;
  bool owned = false;
  while (dirent* entry = readdir(lists)) {
    const std::string name = entry->d_name;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".list") != 0) continue;
    std::ifstream list(folder + "/" + name);
    std::string line;
    while (!owned && std::getline(list, line)) owned = line == path;
    if (owned) break;
  }
  closedir(lists);
  return owned;
}

}  // namespace fernwalk
