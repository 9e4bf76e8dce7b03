// Keeping the running program's file for a roll-back while an update puts a new one in its
// place, so that an update cut short at any moment still leaves a program to start.
#pragma once

#include <string>

namespace fernwalk {

enum class SetAside {
  // The program's path keeps its file, and `aside` becomes a second name of it (a hard link, or
  // a copy where the file system has no links): the new file then replaces it in one rename,
  // and the path is never without a program. Linux, where a running program's file may be
  // replaced.
  keep_in_place,
  // The program's file is renamed to `aside`, since Windows lets nothing replace a running
  // program's file but lets it be renamed; the path has no file until the new one follows.
  move_away,
};

// This system's way.
SetAside platform_set_aside();

// Sets the program file at `program` aside as `aside` (which must not exist yet). With
// move_away the rename is not written through to the disk: the rename of the new file, right
// after it, is, which keeps the moment without a program file to the two renames. False with
// last_system_error() telling why.
bool set_aside_program_file(SetAside how, const std::string& program, const std::string& aside);

}  // namespace fernwalk
