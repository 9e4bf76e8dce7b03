// The Linux `fernwalk` command carries the windowed program inside it (see CMakeLists.txt):
// only that program links GTK and WebKitGTK, so headless and replay runs never load them, and
// the command stays one file that updates itself.
#pragma once

#include <span>

namespace fernwalk {

// Runs `program` (the bytes of an executable) in this process's place, with the same arguments
// and process id, telling it the command's own path (program_file_variable). Returns only when
// that fails, after one line on stderr, with the exit code to end with.
int run_carried_program(std::span<const unsigned char> program, char** argv);

}  // namespace fernwalk
