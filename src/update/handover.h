// The new copy's side of a restart: the copy it replaces is waited for (and ended if it will
// not go), and the program files that earlier updates moved aside are deleted.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/process_control.h"

namespace fernwalk {

struct TakeOverTimes {
  std::uint32_t grace_ms = 8000;            // for the old copy to exit by itself
  std::uint32_t after_terminate_ms = 3000;  // for it to be gone once it was ended
};

// Waits for process `pid` to end; when it has not ended within the grace time, ends it and
// waits a little more. Returns at once for a process that does not exist or for this process.
void take_over_from(ProcessId pid, const TakeOverTimes& times = {});

// Deletes every file in the program's folder whose name is the program's file name followed by
// ".old" and anything else (".old", ".old-1" ... ".old-19", ".old.bak", ...). Failures are
// ignored: a copy still in use is deleted at a later start.
void delete_leftover_copies(const std::string& program_path);

}  // namespace fernwalk
