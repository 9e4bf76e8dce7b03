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
#include <string_view>
#include <vector>

namespace fernwalk {

using ProcessId = std::uint32_t;

struct RunningProcess {
  ProcessId id = 0;
  std::string image_name;  // the file name without folder, UTF-8
};

// Every running process, in the system's order; names may repeat. Empty when the system cannot
// list its processes.
std::vector<RunningProcess> running_processes();

// The image names alone, in the same order.
std::vector<std::string> running_process_image_names();

// The image name of process `pid`; empty when there is no such process (any more), or its name
// cannot be read.
std::string process_image_name(ProcessId pid);

// The first running process named `image_name` (compared case-insensitively); 0 when none.
ProcessId first_process_named(std::string_view image_name);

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

// The full path of this process's program file (UTF-8); empty when the system cannot tell. A
// program run from a file in memory (the Linux windowed program) answers with the path in
// program_file_variable, which the program that wrote it there set.
std::string current_program_path();
inline constexpr char program_file_variable[] = "FERNWALK_PROGRAM_FILE";

}  // namespace fernwalk
