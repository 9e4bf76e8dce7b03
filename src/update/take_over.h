// The new copy's side of a restart: what "--updated PID" and "--recovered PID" ask of it, waiting
// for (and if need be ending) the copy it replaces, and deleting the program files that earlier
// updates moved aside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/processes.h"

namespace fernwalk {

// What "--updated PID" and "--recovered PID" ask for: wait for (and if need be end) the copy
// that restarted this one; "--recovered" also marks a start after a browser crash.
struct TakeOverArgs {
  bool recovered = false;
  std::vector<ProcessId> replaced;
};

// `args` as the program received them, its own name first. Only a flag with another argument
// after it counts; a process id is a plain decimal number of 1 to 4294967295, anything else is
// ignored.
TakeOverArgs parse_take_over_args(const std::vector<std::string>& args);

struct TakeOverTimes {
  std::uint32_t grace_ms = 8000;            // for the old copy to exit by itself
  std::uint32_t after_terminate_ms = 3000;  // for it to be gone once it was ended
};

// Waits for process `pid` to end; when it has not ended within the grace time, ends it and
// waits a little more. Returns at once for a process that does not exist or for this process.
void take_over_from(ProcessId pid, const TakeOverTimes& times = {});

// Whether a process is a copy of Fernwalk: its program file is this program's (or one an update
// set aside beside it), or its image name is this program's file name or Fernwalk's own
// ("fernwalk", "Fernwalk.exe", in any letter case).
bool is_copy_of_fernwalk(const std::string& image_name, const std::string& program_file,
                         const std::string& own_program_path);

// take_over_from for the process "--updated PID" or "--recovered PID" names, but only when it is
// a copy of Fernwalk: any other process with that id is neither waited for nor ended. Returns
// the log line that says which it was ("" when there was nothing to wait for).
std::string take_over_from_copy(ProcessId pid, const std::string& own_program_path,
                                const TakeOverTimes& times = {});

// When the program file at the path the program is known by is missing (an update was cut
// short between setting the running file aside and putting the new one in place, as only on
// Windows can happen), puts one back: the new version from ".new" when it is there (it was
// checked before it was written), else the previous one from ".old" (".old-1" ... ".old-19").
// `program_path` is the running copy's file, which may itself be that ".new" or ".old" file.
// Returns the log line that says what it did ("" when nothing was missing or nothing found).
std::string restore_missing_program_file(const std::string& program_path);

// Deletes every file in the program's folder whose name is the program's file name followed by
// ".old" and anything else (".old", ".old-1" ... ".old-19", ".old.bak", ...). Failures are
// ignored: a copy still in use is deleted at a later start.
void delete_leftover_copies(const std::string& program_path);

}  // namespace fernwalk
