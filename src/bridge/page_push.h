// Everything Fernwalk sends to its two pages unasked goes through here: the main page's
// batches, the mini-map page's batches, the status of a step the page asked for and the
// push-to-talk key. Each is
// handed to the web view's window thread, from any thread, and nothing waits for it; a batch
// that cannot arrive is dropped, never kept for later.
#pragma once

#include <string>
#include <vector>

namespace fernwalk {

struct AppState;

// Sent to the main page unless it has not said hello, the program is exiting, there is no web
// view, or (when the task runs) the offline page shows, which has no receiver.
void post_to_page(AppState& state, const std::vector<std::string>& batch);

// Sent to the mini-map page when it is shown and has said hello. The mini-map's web view may be
// destroyed while the program runs (a web view that failed), so a thread other than the window
// thread calls this under state_lock, which the window thread takes to clear its handle.
void post_to_minimap(AppState& state, const std::vector<std::string>& batch);

// A step of something the page asked for (an update): the page that asked listens, so the
// message goes out whether or not it has said hello or the offline page shows; only an exit or
// a missing web view drops it.
void post_status_to_page(AppState& state, std::string message);

// The push-to-talk key went down or up: the main page hears it whether or not it has said
// hello; only an exit or a missing web view drops it.
void post_push_to_talk(AppState& state, bool down);

}  // namespace fernwalk
