// "fernwalk --replay FILE": what does Fernwalk see in this log? Reads the file through the
// LogReader exactly as the tracker does and prints the session, pos and trail messages.
#pragma once

#include <ostream>
#include <string>

namespace fernwalk {

// Returns the process exit code: 0, or 2 with one line on `err` when the file cannot be read.
int run_replay(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace fernwalk
