// The update status message: one short JSON message per step of an update, pushed to the
// main page whether or not the page has said hello yet (the page asked for the update, so it
// listens), from any thread.
#pragma once

#include <string>
#include <string_view>

namespace fernwalk {

struct AppState;

// {"t":"update","state":STATE,"detail":DETAIL}; the detail is always a string, "" included.
std::string update_status_message(std::string_view state, std::string_view detail);

// Hands the message to the main web view's window thread; there it is sent to the page unless
// the program is exiting or the web view is gone by then. Does nothing when
// there is no main web view.
void update_status(AppState& app, std::string_view state, std::string_view detail);
void update_status(std::string_view state, std::string_view detail);  // the process's own state

}  // namespace fernwalk
