/*
 * Turns an input line into a checked call and builds the lines that go out. Parsing reports no
 * reason for a refusal and gives back no id, so the error line can't name the request it answers.
 * The functions share no state; each output line comes from its own writer.
 */
#include "bridge/stdio_protocol.h"

#include <cmath>
#include <map>

#include "foundation/json.h"

namespace fernwalk {

std::optional<BridgeRequest> parse_bridge_request(std::string_view line) {
  JsonValue request;
  std::map<std::string, std::string_view> member_texts;
  if (!parse_json_object(line, request, member_texts)) return std::nullopt;

  const JsonValue* id = get_member(request, "id");
  // The range check also keeps the cast to int64 below exact: 7 passes, 1.5 fails the trunc test.
  if (id == nullptr || id->kind != JsonKind::Number || !std::isfinite(id->number) ||
      std::trunc(id->number) != id->number || std::fabs(id->number) > max_bridge_request_id) {
    return std::nullopt;
  }
  const JsonValue* function = get_member(request, "fn");
  if (function == nullptr || function->kind != JsonKind::String || function->text.empty()) {
    return std::nullopt;
  }
  const JsonValue* arguments = get_member(request, "args");
  if (arguments == nullptr || arguments->kind != JsonKind::Array) return std::nullopt;

  BridgeRequest parsed;
  parsed.id = static_cast<std::int64_t>(id->number);
  parsed.function = function->text;
  // Copied from the line's own text rather than rebuilt from the parsed value; the copy also lets
  // the request outlive the views.
  parsed.arguments = std::string(member_texts["args"]);
  return parsed;
}

std::string result_line(std::int64_t id, std::string_view result) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("id").value_integer(id);
  writer.key("result");
  if (result.empty()) {
    writer.value_null();
  } else {
    // Inserted unquoted and unchecked, so the caller must pass valid JSON.
    writer.value_raw(result);
  }
  writer.end_object();
  return writer.take();
}

std::string bad_request_line() { return R"({"error":"bad request line"})"; }

std::string push_line(const std::vector<std::string>& batch) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("push").begin_array();
  // An empty batch still gives a valid line, {"push":[]}.
  for (const std::string& message : batch) writer.value_raw(message);
  writer.end_array();
  writer.end_object();
  return writer.take();
}

std::string push_to_talk_line(bool down) {
  JsonWriter writer;
  writer.begin_object().member_bool("ptt", down).end_object();
  return writer.take();
}

}  // namespace fernwalk
