// Finding the game among the running processes: the Evrima client by its image name, and other
// client builds of The Isle that Fernwalk cannot follow. Pure rules over a list of image names
// (processes.h gives the live list), so the matching can be tested on any list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

// The Evrima client's executable, as the process list shows it (on Linux too, through Proton).
inline constexpr std::string_view game_client_image = "TheIsleClient-Win64-Shipping.exe";

// True when one of `names` equals `image` without regard to letter case. Only A-Z and a-z are
// folded; other letters must match exactly (process names of the game are plain ASCII).
bool process_running(const std::vector<std::string>& names, std::string_view image);

// True when one of `names` is another client build of The Isle: after reducing both names to
// ASCII (every UTF-16 unit outside ASCII becomes "?") and folding A-Z, it begins with
// "theisle", is longer than and ends with "-shipping.exe", contains no "server", and is not
// `image` itself.
bool other_build_running(const std::vector<std::string>& names, std::string_view image);

// The same over the processes running now; false when they cannot be listed.
bool process_running(std::string_view image);
bool other_build_running(std::string_view image);

}  // namespace fernwalk
