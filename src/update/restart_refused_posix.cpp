#include "update/restart_refused.h"

namespace fernwalk {

std::string restart_refused_text(std::uint32_t error) {
  // On Linux the usual cause is a folder mounted without the right to run programs (noexec),
  // then security software.
  return "Linux did not let the new version start (error " + std::to_string(error) +
         "). Its folder may not allow programs to run, or security software may be blocking it. "
         "This version keeps running.";
}

}  // namespace fernwalk
