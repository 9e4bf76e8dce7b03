/*
 * Builds the text the page shows after a failed start, error code in decimal.
 */
#include "update/restart_refused.h"

namespace fernwalk {

std::string restart_refused_text(std::uint32_t error) {
  return "Windows did not let the new version start (error " + std::to_string(error) +
         "). Your security software may be blocking it. This version keeps running.";
}

}  // namespace fernwalk
