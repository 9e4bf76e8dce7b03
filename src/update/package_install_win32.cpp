#include "update/package_install.h"

namespace fernwalk {

// Windows players run the program from a folder of their own.
bool file_owned_by_package(const std::string&) { return false; }

}  // namespace fernwalk
