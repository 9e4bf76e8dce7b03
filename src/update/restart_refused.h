// What the player reads when the system refused to start the new version, in this system's
// words: the page shows it as it is.
#pragma once

#include <cstdint>
#include <string>

namespace fernwalk {

// `error` is the system's error code of the failed start.
std::string restart_refused_text(std::uint32_t error);

}  // namespace fernwalk
