// The reply forms of the functions bound into the pages. Every refusal goes through
// reply_error, so all error replies have one shape.
#pragma once

#include <string>
#include <string_view>

namespace fernwalk {

struct AppContext;

std::string reply_ok();                             // {"ok":true}
std::string reply_error(std::string_view text);     // {"ok":false,"error":text}
std::string reply_host(const AppContext& context);  // {"ok":true,"host":{...}}; state_lock held

}  // namespace fernwalk
