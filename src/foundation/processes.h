// The processes seam: which programs are running, and who we are.
//
// Image names are what the game detection compares (case-insensitively): on Windows the
// executable's file name from a process snapshot; on Linux the basename of argv[0], so a game
// started through Proton shows up under its Windows .exe name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fernwalk {

// The image name (file name without folder, UTF-8) of every running process, in the system's
// order; duplicates are kept. Empty when the system cannot list its processes.
std::vector<std::string> running_process_image_names();

// The calling process's id.
std::uint32_t current_process_id();

}  // namespace fernwalk
