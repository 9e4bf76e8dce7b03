// The "session", "pos" and "trail" messages built from the Session, the page envelope that
// carries any batch of messages into a page, and post_to_page for the main page.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tracking/session.h"

namespace fernwalk {

struct AppState;
class WebHost;

// full = false gives the compact form used only to detect changes ("positions" as 0 or 1).
std::string session_message(const Session& session, bool full);
std::string pos_message(const Session& session, bool live);
std::string trail_message(const Session& session);

// "window.__fernHost&&window.__fernHost.receive([m1,m2,...]);"
std::string page_envelope(const std::vector<std::string>& batch);

// Hands `script` to the web view held in `view` (a handle of AppState), to be evaluated on the
// window thread. The task owns its script and looks again when it runs: it does nothing if the
// program is exiting, the web view is gone or `skip_when` (when given) is set by then. Nothing
// waits for it, and a script that is not evaluated is dropped.
void dispatch_script(AppState& state, std::atomic<WebHost*>& view, std::string script,
                     const std::atomic<bool>* skip_when = nullptr);

// Hands the batch to the main web view's window thread, where it is evaluated unless the
// program is exiting, the web view is gone or the offline page shows.
void post_to_page(AppState& state, const std::vector<std::string>& batch);
void post_to_page(const std::vector<std::string>& batch);  // the process's own state

}  // namespace fernwalk
