// JSON as Fernwalk speaks it: a JsonValue tree with a tolerant parser for everything that is
// read (commands, settings, the update manifest), and a streaming JsonWriter for everything
// that is written (messages, replies, settings). The two share only the escaping rules.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fernwalk {

enum class JsonKind : std::int32_t {
  Null = 0,
  Bool = 1,
  Number = 2,
  String = 3,
  Array = 4,
  Object = 5
};

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;  // ordered by key bytes, one entry per key
};

// Parses a whole document into `out`. False when the text is not accepted; `out` is then
// unspecified and the caller discards it.
bool parse_json(std::string_view text, JsonValue& out);

// parse_json for a document that must be an object, which also gives the exact bytes of each
// of its own members' values (the last one when a name repeats, as `out` keeps it), so that a
// value can be handed on exactly as it was spelled. The views point into `text`.
bool parse_json_object(std::string_view text, JsonValue& out,
                       std::map<std::string, std::string_view>& member_texts);

// The member `key` of an Object, or nullptr (also when `value` is not an Object).
const JsonValue* get_member(const JsonValue& value, std::string_view key);
// Typed lookups: the member's value when it exists and has exactly that kind, else `fallback`.
std::string get_string(const JsonValue& value, std::string_view key, std::string_view fallback);
bool get_bool(const JsonValue& value, std::string_view key, bool fallback);
double get_number(const JsonValue& value, std::string_view key, double fallback);

// Appends `text` as a quoted JSON string to `out`, repairing invalid UTF-8 with U+FFFD; a lone
// half of a UTF-16 pair in its 3-byte form is written as its \u escape. The result is valid
// UTF-8 and also a JavaScript string literal of the same text (U+2028 and U+2029 are escaped),
// so scripts built for a page quote with it too.
void escape_json_string(std::string& out, std::string_view text);
// The same, as a text of its own.
std::string json_string(std::string_view text);

// Appends `value` with `decimals` digits after the point ("%.*f" in the C locale), or "null"
// when it is not finite.
void append_json_number(std::string& out, double value, int decimals);

// Streams JSON text into one growing string. It does not check structure: callers open and
// close containers and alternate keys and values themselves.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& value_string(std::string_view text);
  JsonWriter& value_text(const char* text);  // nullptr is written as ""
  JsonWriter& value_integer(std::int64_t value);
  JsonWriter& value_number(double value, int decimals);
  JsonWriter& value_bool(bool value);
  JsonWriter& value_null();
  JsonWriter& value_raw(std::string_view json);

  JsonWriter& member_bool(std::string_view name, bool value);
  JsonWriter& member_integer(std::string_view name, std::int32_t value);
  // An empty text is written as null.
  JsonWriter& member_string(std::string_view name, std::string_view value);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

// Writes a whole tree: numbers with two decimals, object members in key-byte order.
void write_value(JsonWriter& writer, const JsonValue& value);

}  // namespace fernwalk
