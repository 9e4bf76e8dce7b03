// fernCommand: the one function through which the main page steers the program.
#pragma once

#include <string>
#include <string_view>

namespace fernwalk {

struct AppContext;

// `request` is the JSON array of the call's arguments: [name, params?]. Returns the reply.
// Runs on the window thread; takes state_lock itself where a command needs it.
std::string handle_command(AppContext& context, std::string_view request);

}  // namespace fernwalk
