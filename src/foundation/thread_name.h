// Names the calling thread, so that a profiler, a debugger or /proc tells Fernwalk's threads
// apart. Names longer than 15 bytes are cut (the Linux limit). Failure changes nothing.
#pragma once

namespace fernwalk {

void name_this_thread(const char* name);

}  // namespace fernwalk
