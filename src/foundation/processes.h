// The processes seam: which programs are running, who we are, and starting, waiting for and
// ending a process. The game detection lists processes through it, the updater restarts the
// program through it, and a restarted copy uses it to take over from the copy it replaces.
//
// Image names are what the game detection compares (case-insensitively): on Windows the
// executable's file name from a process snapshot; on Linux the basename of argv[0], so a game
// started through Proton shows up under its Windows .exe name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fernwalk {

using ProcessId = std::uint32_t;

// The image name (file name without folder, UTF-8) of every running process, in the system's
// order; duplicates are kept. Empty when the system cannot list its processes.
std::vector<std::string> running_process_image_names();

// The calling process's id.
ProcessId current_process_id();

// Starts the program file `program` (a path; never searched for) with `arguments` after the
// program itself, in the default environment and current folder. The new process inherits no
// open files of ours except, when `share_standard_streams` is set, standard input, output and
// error (so that a script talking to this process on stdio goes on talking to the new one);
// otherwise those three are the null device. True with `pid` set when the program started;
// false with `error` = the system's error code (also when the file cannot be executed).
bool start_process(const std::string& program, const std::vector<std::string>& arguments,
                   bool share_standard_streams, ProcessId& pid, std::uint32_t& error);

// Waits until process `pid` has ended or `timeout_ms` milliseconds have passed. True when it
// has ended, also when no such process exists (any more); false on time-out.
bool wait_for_process_exit(ProcessId pid, std::uint32_t timeout_ms);

// Ends process `pid` at once, without giving it a chance to clean up (exit code 0 where the
// system lets the caller choose one). Never ends this process itself. False when it could not
// be ended (no such process, not allowed).
bool terminate_process(ProcessId pid);

// The full path of this process's program file (UTF-8); empty when the system cannot tell.
std::string current_program_path();

}  // namespace fernwalk
