// The "session", "pos" and "trail" messages built from the Session, the page envelope that
// carries any batch of messages into a page, and post_to_page for the main page.
#pragma once

#include <string>
#include <vector>

#include "tracking/session.h"

namespace fernwalk {

struct AppState;

// full = false gives the compact form used only to detect changes ("positions" as 0 or 1).
std::string session_message(const Session& session, bool full);
std::string pos_message(const Session& session, bool live);
std::string trail_message(const Session& session);

// "window.__fernHost&&window.__fernHost.receive([m1,m2,...]);"
std::string page_envelope(const std::vector<std::string>& batch);

// Hands the batch to the main web view's window thread, where it is evaluated unless the
// program is exiting, the web view is gone or the offline page shows.
void post_to_page(AppState& state, const std::vector<std::string>& batch);
void post_to_page(const std::vector<std::string>& batch);  // the process's own state

}  // namespace fernwalk
