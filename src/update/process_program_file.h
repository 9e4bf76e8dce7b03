// Which program file another process runs: how a restarted copy tells the copy it replaces from
// any other process that happens to have the id it was given.
#pragma once

#include <string>

#include "foundation/processes.h"

namespace fernwalk {

// The full path of the program file process `pid` runs (for the Linux windowed program, which
// runs from memory, the file it was started from); empty when there is no such process or the
// system does not tell.
std::string process_program_file(ProcessId pid);

}  // namespace fernwalk
