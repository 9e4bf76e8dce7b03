#include "platform/headless/stdio_protocol.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "foundation/json.h"
#include "tracking/session_messages.h"

namespace fernwalk {
namespace {

// ---- Finding a member's own bytes in a JSON text that parse_json has already accepted ----
// Because the text is known to be well formed, a few rules find where each value ends.

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// `at` is an opening quote; the position after its closing quote.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The position after the value that begins at `at`.
std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const char first = text[at];
  if (first == '"') return string_end(text, at);
  if (first == '{' || first == '[') {
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i = string_end(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return text.size();
  }
  // true, false, null or a number: up to the next separator or blank.
  std::size_t i = at;
  while (i < text.size() && !is_blank(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    ++i;
  }
  return i;
}

// The bytes of member `key` of the object `text`; the last one when the key repeats, as
// parse_json keeps the last one too.
std::string_view raw_member(std::string_view text, std::string_view key) {
  std::string_view found;
  std::size_t at = skip_blanks(text, 0);
  if (at >= text.size() || text[at] != '{') return found;
  at = skip_blanks(text, at + 1);
  while (at < text.size() && text[at] == '"') {
    const std::size_t name_end = string_end(text, at);
    // Names may be spelled with escapes; compare what they mean.
    JsonValue name;
    const bool wanted = parse_json(text.substr(at, name_end - at), name) && name.text == key;
    at = skip_blanks(text, skip_blanks(text, name_end) + 1);  // past the colon
    const std::size_t end = value_end(text, at);
    if (wanted) found = text.substr(at, end - at);
    at = skip_blanks(text, end);
    if (at >= text.size() || text[at] != ',') break;
    at = skip_blanks(text, at + 1);
  }
  return found;
}

// The fixed text before and after the messages of a batch, taken from the envelope itself so
// that there is only one definition of it.
struct EnvelopeParts {
  std::string opening;
  std::string closing;
};

const EnvelopeParts& envelope_parts() {
  static const EnvelopeParts parts = [] {
    const std::string empty = page_envelope(std::vector<std::string>{});
    const std::size_t cut = empty.rfind("[]") + 1;
    return EnvelopeParts{empty.substr(0, cut), empty.substr(cut)};
  }();
  return parts;
}

}  // namespace

std::optional<BridgeRequest> parse_bridge_request(std::string_view line) {
  // parse_json passes over a byte-order mark; so must the search for the raw "args".
  if (line.size() > 2 && static_cast<unsigned char>(line[0]) == 0xEF) line.remove_prefix(3);
  JsonValue request;
  if (!parse_json(line, request) || request.kind != JsonKind::Object) return std::nullopt;

  const JsonValue* id = get_member(request, "id");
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
  parsed.arguments = std::string(raw_member(line, "args"));
  return parsed;
}

std::string result_line(std::int64_t id, std::string_view result) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("id").value_integer(id);
  writer.key("result");
  // Raw text is inserted unquoted, so an empty one would leave the key without a value.
  if (result.empty()) {
    writer.value_null();
  } else {
    writer.value_raw(result);
  }
  writer.end_object();
  return writer.take();
}

std::string bad_request_line() { return R"({"error":"bad request line"})"; }

std::optional<std::string> push_line(std::string_view script) {
  const EnvelopeParts& parts = envelope_parts();
  if (script.size() < parts.opening.size() + parts.closing.size() ||
      !script.starts_with(parts.opening) || !script.ends_with(parts.closing)) {
    return std::nullopt;
  }
  const std::string_view messages = script.substr(
      parts.opening.size(), script.size() - parts.opening.size() - parts.closing.size());
  std::string line;
  line.reserve(messages.size() + 11);
  line.append(R"({"push":[)").append(messages).append("]}");
  return line;
}

}  // namespace fernwalk
