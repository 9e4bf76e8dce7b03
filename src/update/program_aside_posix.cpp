#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/files.h"
#include "update/program_aside.h"
#include "update/program_file.h"

namespace fernwalk {

SetAside platform_set_aside() { return SetAside::keep_in_place; }

bool set_aside_program_file(SetAside how, const std::string& program, const std::string& aside) {
  if (how == SetAside::move_away) return move_file(program, aside);
  if (::link(program.c_str(), aside.c_str()) == 0) return true;
  if (errno == EEXIST || errno == ENOENT || errno == EACCES || errno == EROFS) return false;
  // A file system without hard links (some network and FUSE ones): a copy serves as well.
  std::string bytes;
  if (read_whole_file(program, program_file_limit_bytes, bytes) != WholeRead::Read) return false;
  if (::access(aside.c_str(), F_OK) == 0) {
    errno = EEXIST;
    return false;
  }
  return write_program_file(aside, bytes, program);
}

}  // namespace fernwalk
