/*
 * Sets the program's file aside under Windows by a rename, hard link or copy.
 */
#include <windows.h>

#include "foundation/utf16.h"
#include "update/program_aside.h"

namespace fernwalk {

SetAside platform_set_aside() { return SetAside::move_away; }

bool set_aside_program_file(SetAside how, const std::string& program, const std::string& aside) {
  const std::wstring from = utf8_to_wstring(program);
  const std::wstring to = utf8_to_wstring(aside);
  if (how == SetAside::keep_in_place) {
    // The copy serves when the link fails; TRUE makes it fail too if `to` exists.
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0 ||
           CopyFileW(from.c_str(), to.c_str(), TRUE) != 0;
  }
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

}  // namespace fernwalk
