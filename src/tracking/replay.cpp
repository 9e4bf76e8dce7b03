#include "tracking/replay.h"

namespace fernwalk {

int run_replay(const std::string& path, std::ostream&, std::ostream& err) {
  err << "fernwalk: cannot replay " << path << ": not built yet\n";
  return 2;
}

}  // namespace fernwalk
