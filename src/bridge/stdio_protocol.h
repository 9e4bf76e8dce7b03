// The page bridge spoken as JSON lines on standard input and output, for the headless program:
// one request per input line, calling a bound function the way the page would, and one line
// out per reply or per batch of pushed messages. Pure text in and text out; the host that
// moves the lines is headless_host.h.
//
//   in:  {"id":N,"fn":"fernHello"|"fernCommand"|"fernRetry","args":[...]}
//   out: {"id":N,"result":R}       R = the bound function's JSON reply, as it is
//        {"push":[M1,M2,...]}      one batch that the page's receiver would get
//        {"ptt":true|false}        the push-to-talk key went down or up
//        {"error":"bad request line"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

struct BridgeRequest {
  std::int64_t id = 0;
  std::string function;
  // The "args" array exactly as the line spelled it, so a bound function gets the same text a
  // page would hand it.
  std::string arguments;
};

// Ids are whole numbers that JavaScript holds exactly.
inline constexpr double max_bridge_request_id = 9007199254740991.0;  // 2^53 - 1

// The request of one input line: a JSON object whose "id" is a whole number within
// +-max_bridge_request_id, whose "fn" is a non-empty string and whose "args" is an array; other
// members are ignored. Nothing for any other line.
std::optional<BridgeRequest> parse_bridge_request(std::string_view line);

// {"id":N,"result":R}. An empty result (no JSON at all) is written as null so the line stays
// valid JSON.
std::string result_line(std::int64_t id, std::string_view result);

// {"error":"bad request line"}
std::string bad_request_line();

// {"push":[M1,M2,...]}: one batch of messages (JSON object texts) for the page's receiver.
std::string push_line(const std::vector<std::string>& batch);

// {"ptt":true} or {"ptt":false}: the push-to-talk key went down or up.
std::string push_to_talk_line(bool down);

}  // namespace fernwalk
