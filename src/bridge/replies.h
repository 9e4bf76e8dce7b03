// The reply forms of the functions bound into the pages. Every refusal goes through
// reply_error, so all error replies have one shape.
#pragma once

#include <string>
#include <string_view>

#include "bridge/app_context.h"

namespace fernwalk {

std::string reply_ok();                          // {"ok":true}
std::string reply_error(std::string_view text);  // {"ok":false,"error":text}
// {"ok":true,"host":{...}}
std::string reply_host(const AppContext& context) FERN_REQUIRES(context.state.state_lock);

}  // namespace fernwalk
