#include "foundation/json.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "foundation/c_number.h"
#include "foundation/utf8.h"

namespace fernwalk {
namespace {

// Deeper documents are refused so that hostile input cannot exhaust the stack.
constexpr int max_depth = 64;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits at `at` (all present), or -1.
long read_hex4(const char* at, const char* end) {
  // The length test comes first, so no digit is read past the end. Four digits give at most 65535,
  // which leaves negative results free to mean failure.
  if (end - at < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(at[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Recursive descent over the bytes from at_ to end_. The small take helpers leave the cursor alone
// on a mismatch, so another alternative can be tried; the larger methods may stop anywhere when
// they fail.
class Parser {
 public:
  // `member_texts`, when given, receives the bytes of each value of the document's own object.
  Parser(const char* begin, const char* end,
         std::map<std::string, std::string_view>* member_texts = nullptr)
      : at_(begin), end_(end), member_texts_(member_texts) {}

  // Starting from parent depth 0 puts the document's own value at depth 1. Whatever follows it
  // other than white space fails the document.
  bool parse_document(JsonValue& out) {
    if (!parse_value(out, 0)) return false;
    skip_space();
    return at_ == end_;
  }

 private:
  void skip_space() {
    while (at_ != end_ && is_json_space(*at_)) ++at_;
  }

  bool take(char expected) {
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }

  bool take_word(std::string_view word) {
    // The length is compared before the view is built, so the view stays inside the input. What
    // follows the word is not looked at: in "[truex]" the word is taken, and the "x" then fails as
    // neither comma nor bracket.
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  bool parse_value(JsonValue& out, int parent_depth) {
    skip_space();
    const int depth = parent_depth + 1;
    // Scalars use up a level too: 63 nested arrays may hold a number, while 64 may only end in an
    // empty one.
    if (depth > max_depth || at_ == end_) return false;
    switch (*at_) {
      case '{': ++at_; return parse_object(out, depth);
      case '[': ++at_; return parse_array(out, depth);
      case '"':
        ++at_;
        out.kind = JsonKind::String;
        return parse_string_body(out.text);
      default: break;
    }
    if (take_word("true") || take_word("false")) {
      out.kind = JsonKind::Bool;
      out.boolean = at_[-4] == 't';  // "true" or "alse"
      return true;
    }
    if (take_word("null")) {
      out.kind = JsonKind::Null;
      return true;
    }
    // Numbers are read as strtod reads them, so "+1", "0x10", "Infinity" and "1e" (as 1,
    // leaving the "e" to fail the document) behave exactly like the C library, whatever the
    // user's locale.
    const char* stop = at_;
    const double number = parse_c_double(at_, end_, &stop);
    // No progress means that no number starts here. This also refuses the closing bracket after a
    // trailing comma, as in "[1,]".
    if (stop == at_) return false;
    at_ = stop;
    out.kind = JsonKind::Number;
    out.number = number;
    return true;
  }

  bool parse_object(JsonValue& out, int depth) {
    out.kind = JsonKind::Object;
    skip_space();
    // The empty object is settled before the loop, because the loop insists on a name each time
    // round. A comma directly before the closing brace therefore fails.
    if (take('}')) return true;
    for (;;) {
      skip_space();
      if (!take('"')) return false;
      std::string name;
      if (!parse_string_body(name)) return false;
      skip_space();
      if (!take(':')) return false;
      JsonValue member;
      skip_space();
      // Space is skipped before the start is noted, and parse_value stops right behind the value,
      // so the view has no padding: {"a": 1 } records just "1".
      const char* const value_start = at_;
      if (!parse_value(member, depth)) return false;
      // Only the document's own object is at depth 1; objects inside an array or another object
      // are deeper and record nothing. This has to run before `name` is moved from below.
      if (depth == 1 && member_texts_ != nullptr) {
        member_texts_->insert_or_assign(name, std::string_view(value_start, at_ - value_start));
      }
      out.members.insert_or_assign(std::move(name), std::move(member));  // the last one wins
      skip_space();
      if (take(',')) continue;
      return take('}');
    }
  }

  bool parse_array(JsonValue& out, int depth) {
    out.kind = JsonKind::Array;
    skip_space();
    if (take(']')) return true;
    for (;;) {
      JsonValue item;
      if (!parse_value(item, depth)) return false;
      out.items.push_back(std::move(item));
      skip_space();
      if (take(',')) continue;
      return take(']');
    }
  }

  // After the opening quote up to and including the closing one. Raw bytes, control bytes and
  // invalid UTF-8 included, are kept as they are.
  bool parse_string_body(std::string& out) {
    for (;;) {
      const char* run = at_;
      while (at_ != end_ && *at_ != '"' && *at_ != '\\') ++at_;
      out.append(run, at_);
      if (at_ == end_) return false;
      // Steps over the byte that ended the run: a quote finishes the string, otherwise it was a
      // backslash and the next byte selects the escape.
      if (*at_++ == '"') return true;
      if (at_ == end_) return false;
      switch (*at_++) {
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          const long first = read_hex4(at_, end_);
          if (first < 0) return false;
          at_ += 4;
          auto code_point = static_cast<char32_t>(first);
          if (first >= 0xD800 && first <= 0xDBFF && end_ - at_ >= 6 && at_[0] == '\\' &&
              at_[1] == 'u') {
            const long second = read_hex4(at_ + 2, end_);
            if (second >= 0) {
              // The second half is taken as it comes, low surrogate or not, so the result
              // can reach a little past U+10FFFF; it still fits the four-byte pattern.
              code_point =
                  static_cast<char32_t>((first - 0xD800) * 0x400 + (second - 0xDC00) + 0x10000);
              at_ += 6;
            }
          }
          append_utf8(out, code_point);
          break;
        }
        default: return false;
      }
    }
  }

  // The next unread byte; end_ is one past the last, so at_ may be read only while the two differ.
  const char* at_;
  const char* end_;
  std::map<std::string, std::string_view>* member_texts_;
};

// Length of the UTF-8 sequence at `at` when it is whole and of a character, else 0: no overlong
// form and nothing past U+10FFFF: a peer's strict UTF-8 decoder refuses them, and WebKitGTK does
// not run a script that holds one (nor an encoded surrogate). Encoded surrogates count as
// sequences here; the writer escapes them.
std::size_t valid_sequence_length(const unsigned char* at, const unsigned char* end) {
  const unsigned char lead = *at;
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - at) < length) return 0;
  if (at[1] < second_low || at[1] > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((at[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

namespace {

bool parse_document(std::string_view text, JsonValue& out,
                    std::map<std::string, std::string_view>* member_texts) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // A UTF-8 byte-order mark is skipped by its first byte alone.
  if (text.size() > 2 && static_cast<unsigned char>(text[0]) == 0xEF) begin += 3;
  return Parser(begin, end, member_texts).parse_document(out);
}

}  // namespace

// Parsing adds to `out` without resetting it, so pass a fresh JsonValue: a string, for instance,
// is appended to the text already there.
bool parse_json(std::string_view text, JsonValue& out) {
  return parse_document(text, out, nullptr);
}

bool parse_json_object(std::string_view text, JsonValue& out,
                       std::map<std::string, std::string_view>& member_texts) {
  // Drops entries from an earlier call, whose views may point into other text. After a failure the
  // map can still hold the members read before it.
  member_texts.clear();
  return parse_document(text, out, &member_texts) && out.kind == JsonKind::Object;
}

// The pointer leads into the tree itself, so it is good only while `value` lives and that member
// is not removed.
const JsonValue* get_member(const JsonValue& value, std::string_view key) {
  if (value.kind != JsonKind::Object) return nullptr;
  const auto found = value.members.find(std::string(key));
  return found == value.members.end() ? nullptr : &found->second;
}

std::string get_string(const JsonValue& value, std::string_view key, std::string_view fallback) {
  const JsonValue* member = get_member(value, key);
  return member != nullptr && member->kind == JsonKind::String ? member->text
                                                               : std::string(fallback);
}

bool get_bool(const JsonValue& value, std::string_view key, bool fallback) {
  const JsonValue* member = get_member(value, key);
  return member != nullptr && member->kind == JsonKind::Bool ? member->boolean : fallback;
}

double get_number(const JsonValue& value, std::string_view key, double fallback) {
  const JsonValue* member = get_member(value, key);
  return member != nullptr && member->kind == JsonKind::Number ? member->number : fallback;
}

void escape_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  out += '"';
  while (at != end) {
    // Most text is plain: each run of bytes that stand for themselves is appended at once.
    const auto* plain = at;
    while (plain != end && *plain >= 0x20 && *plain < 0x80 && *plain != '"' && *plain != '\\') {
      ++plain;
    }
    if (plain != at) {
      out.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(plain - at));
      at = plain;
      continue;
    }
    const unsigned char byte = *at;
    if (byte >= 0x80) {
      const std::size_t length = valid_sequence_length(at, end);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++at;
      } else if (length == 3 && at[0] == 0xED && at[1] >= 0xA0) {
        // Half of a UTF-16 pair on its own, as the reader makes of "\uD83D" (a page's string
        // cut inside an emoji) and a Windows name may hold: escaped, the text is valid UTF-8
        // and still reads back as it was.
        const unsigned unit = 0xD000u | ((at[1] & 0x3Fu) << 6) | (at[2] & 0x3Fu);
        const char escape[] = {
            '\\', 'u', 'd', hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
        out.append(escape, sizeof escape);
        at += 3;
      } else if (length == 3 && at[0] == 0xE2 && at[1] == 0x80 &&
                 (at[2] == 0xA8 || at[2] == 0xA9)) {
        // The line and paragraph separators are plain text to JSON but ended a string literal
        // in JavaScript before 2019; escaped, a page's script can hold this text as it is.
        out += at[2] == 0xA8 ? "\\u2028" : "\\u2029";
        at += 3;
      } else {
        out.append(reinterpret_cast<const char*>(at), length);
        at += length;
      }
      continue;
    }
    switch (byte) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (byte < 0x20) {
          const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
          out.append(escape, sizeof escape);
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++at;
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  escape_json_string(quoted, text);
  return quoted;
}

void append_json_number(std::string& out, double value, int decimals) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Every count of decimals the program uses fits this buffer with the largest double.
  char buffer[fixed_text_capacity(40)];
  const std::size_t length = format_fixed(buffer, sizeof buffer, value, decimals);
  if (length > 0) {
    out.append(buffer, length);
    return;
  }
  // Many decimals: format straight into the text instead.
  const std::size_t old_size = out.size();
  const std::size_t capacity = fixed_text_capacity(decimals);
  // The string grows to the worst case, is written in place, then shrinks to the length really
  // used.
  out.resize(old_size + capacity);
  out.resize(old_size + format_fixed(out.data() + old_size, capacity, value, decimals));
}

// Called before every key and value. The top of first_ tells whether the innermost container is
// still empty. For {"a":1,"b":2}, "a" clears the flag, 1 follows its colon without a comma, and
// "b" finds the flag cleared and gets one. Outside any container no comma is written.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
  } else if (!first_.empty() && !first_.back()) {
    out_ += ',';
  }
  if (!first_.empty()) first_.back() = false;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  // Pushed after separate(), which has to mark the parent as non-empty first; the parent's flag is
  // then right when this container is popped.
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  // pop_back on an empty vector is undefined, so a surplus close writes its bracket but leaves the
  // stack alone.
  if (!first_.empty()) first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  escape_json_string(out_, name);
  out_ += ':';
  // Makes the next separate() skip the comma, since the value belongs directly behind the colon.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value_string(std::string_view text) {
  separate();
  escape_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::value_text(const char* text) {
  // A string_view must not be built from a null pointer, so null is replaced by an empty view
  // first.
  return value_string(text == nullptr ? std::string_view() : std::string_view(text));
}

JsonWriter& JsonWriter::value_integer(std::int64_t value) {
  separate();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room. It writes no terminator, hence the append up to result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::value_number(double value, int decimals) {
  separate();
  append_json_number(out_, value, decimals);
  return *this;
}

JsonWriter& JsonWriter::value_bool(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value_null() {
  separate();
  out_ += "null";
  return *this;
}

// The bytes go in unchecked and unescaped, so they must form one complete JSON value; only the
// comma before them is handled here.
JsonWriter& JsonWriter::value_raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::member_bool(std::string_view name, bool value) {
  return key(name).value_bool(value);
}

JsonWriter& JsonWriter::member_integer(std::string_view name, std::int32_t value) {
  return key(name).value_integer(value);
}

JsonWriter& JsonWriter::member_string(std::string_view name, std::string_view value) {
  key(name);
  // A reader of the output cannot tell an empty text from a null one.
  return value.empty() ? value_null() : value_string(value);
}

// Recurses once per level of nesting, and parsed trees are limited by max_depth. Commas are left
// to the writer, so the loops need no special case for the first element.
void write_value(JsonWriter& writer, const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Null: writer.value_null(); break;
    case JsonKind::Bool: writer.value_bool(value.boolean); break;
    // Digits beyond the second decimal are lost: 3 is written as 3.00 and 1.239 as 1.24.
    case JsonKind::Number: writer.value_number(value.number, 2); break;
    case JsonKind::String: writer.value_string(value.text); break;
    case JsonKind::Array:
      writer.begin_array();
      for (const JsonValue& item : value.items) write_value(writer, item);
      writer.end_array();
      break;
    case JsonKind::Object:
      writer.begin_object();
      for (const auto& [name, member] : value.members) {
        writer.key(name);
        write_value(writer, member);
      }
      writer.end_object();
      break;
    default: break;  // not a kind: nothing is written
  }
}

}  // namespace fernwalk
