#include "tracking/game_process.h"

#include "foundation/ascii_case.h"
#include "foundation/files.h"
#include "foundation/processes.h"
#include "foundation/utf16.h"

namespace fernwalk {

namespace {

// The name as the other-build rule sees it: one byte per UTF-16 unit, "?" for every unit
// outside ASCII (so a character beyond the Basic Multilingual Plane gives "??"), A-Z folded.
std::string ascii_folded(std::string_view name) {
  std::string out;
  for (const char16_t unit : utf8_to_wide(name, InvalidUnicode::Replace)) {
    out += unit < 128 ? fold_ascii(static_cast<char>(unit)) : '?';
  }
  return out;
}

bool is_other_client_build(const std::string& folded, const std::string& own) {
  constexpr std::string_view prefix = "theisle";
  constexpr std::string_view suffix = "-shipping.exe";
  const std::string_view name = folded;
  return name != own && name.starts_with(prefix) && name.size() > suffix.size() &&
         name.ends_with(suffix) && name.find("server") == std::string_view::npos;
}

}  // namespace

bool process_running(const std::vector<std::string>& names, std::string_view image) {
  for (const std::string& name : names) {
    if (equals_ignore_case(name, image)) return true;
  }
  return false;
}

bool other_build_running(const std::vector<std::string>& names, std::string_view image) {
  const std::string own = ascii_folded(image);
  for (const std::string& name : names) {
    if (is_other_client_build(ascii_folded(name), own)) return true;
  }
  return false;
}

bool process_running(std::string_view image) {
  return process_running(running_process_image_names(), image);
}

bool other_build_running(std::string_view image) {
  return other_build_running(running_process_image_names(), image);
}

}  // namespace fernwalk
