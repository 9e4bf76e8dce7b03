// What the pages are told about the program itself: the host object and the snapshot that
// wraps it with the session, position and trail. Callers hold state_lock.
#pragma once

#include <string>

namespace fernwalk {

struct AppContext;

std::string host_object(const AppContext& context);
// {"t":"snapshot","host":…,"session":…,"pos":…,"trail":…}
std::string snapshot_message(const AppContext& context);

}  // namespace fernwalk
