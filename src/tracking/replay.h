// "fernwalk --replay FILE": what does Fernwalk see in this log? Reads the file through the
// LogReader exactly as the tracker does and prints the session, pos and trail messages.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "tracking/session.h"

namespace fernwalk {

// Reads the whole log at `path` in reads of at most `chunk_limit` bytes, as the tracker would,
// and applies every event to `session`. False when the log could not be read to its end.
bool replay_log(const std::string& path, std::uint64_t chunk_limit, Session& session);

// Returns the process exit code: 0, or 2 with one line on `err` when the file cannot be read.
int run_replay(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace fernwalk
