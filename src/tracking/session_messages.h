// The "session", "pos" and "trail" messages built from the Session, and post_to_page, which
// hands any batch of messages to the main page.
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

// Hands `batch` to the web view held in `view` (a handle of AppState), to be sent to its page on
// the window thread. The task owns its batch and looks again when it runs: it does nothing if
// the program is exiting, the web view is gone or `skip_when` (when given) is set by then.
// Nothing waits for it, and a batch that is not sent is dropped.
void dispatch_messages(AppState& state, std::atomic<WebHost*>& view, std::vector<std::string> batch,
                       const std::atomic<bool>* skip_when = nullptr);

// Hands the batch to the main web view's window thread, where it is sent to the page unless
// the program is exiting, the web view is gone or the offline page shows.
void post_to_page(AppState& state, const std::vector<std::string>& batch);
void post_to_page(const std::vector<std::string>& batch);  // the process's own state

}  // namespace fernwalk
