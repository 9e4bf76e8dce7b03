// The end of the user's session, as a program without a window hears of it: on Linux the
// signals that end a login session or a terminal (SIGTERM at logout and shutdown, SIGHUP when
// the terminal goes, SIGINT for Ctrl-C); on Windows the console's events (Ctrl-C, Ctrl-Break,
// the console closed, logoff, shutdown). Each is a request to stop that deserves the orderly
// exit (Engine.ini's exit step, the settings saved), as the end of a Windows session does for a
// window. A second request means the user will not wait: the process ends at once.
#pragma once

#include <functional>

namespace fernwalk {

// Starts watching. Call it first thing: on Linux a handler hands each signal to one thread of
// our own, whichever thread the signal reaches (programs started through the processes seam
// get the default handling back). `on_end` runs once, on that thread (on Windows, on the
// system's console-event thread), for the first request; it must not wait for anything: it only
// hands the exit to the window thread. A second request ends the process at once, with exit code
// 128 + the signal's number on Linux and STATUS_CONTROL_C_EXIT on Windows.
//
// A signal that the program was started with set to be ignored (nohup for SIGHUP, a shell's
// background job for SIGINT) stays ignored. The windowed Windows program hears of the end of the
// session through its window (WM_ENDSESSION), not through this. False when the watch could not
// be set up; the requests then end the process as the system does by default.
bool watch_end_of_session(std::function<void()> on_end);

}  // namespace fernwalk
