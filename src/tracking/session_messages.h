// The "session", "pos" and "trail" messages built from the Session (bridge/page_push.h sends
// them).
#pragma once

#include <string>

#include "tracking/session.h"

namespace fernwalk {

// full = false gives the compact form used only to detect changes ("positions" as 0 or 1).
std::string session_message(const Session& session, bool full);
std::string pos_message(const Session& session, bool live);
std::string trail_message(const Session& session);

}  // namespace fernwalk
