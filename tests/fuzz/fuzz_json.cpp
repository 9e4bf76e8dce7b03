// Fuzz target for the JSON reader and writer. For every accepted document, the written form
// must be accepted again and be a fixed point of parse-then-write. For every input, escaping
// its raw bytes must give one well-formed JSON string that reads back to the repaired bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/json.h"

namespace {

using fernwalk::JsonKind;
using fernwalk::JsonValue;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_json: %s\n", what);
    std::abort();
  }
}

std::string written(const JsonValue& value) {
  fernwalk::JsonWriter writer;
  fernwalk::write_value(writer, value);
  return writer.take();
}

// The text a string reads back as after escaping: the bytes with bad UTF-8 replaced.
std::string repaired(std::string_view text) {
  std::string json;
  fernwalk::escape_json_string(json, text);
  JsonValue value;
  require(fernwalk::parse_json(json, value), "an escaped string is not accepted");
  require(value.kind == JsonKind::String, "an escaped string does not read as a string");
  return value.text;
}

// Member names with bad UTF-8 are repaired when written: they then sort differently, and two
// names may even become one, so the first written text is not yet the fixed point.
bool has_names_needing_repair(const JsonValue& value) {
  for (const JsonValue& item : value.items) {
    if (has_names_needing_repair(item)) return true;
  }
  for (const auto& [name, member] : value.members) {
    if (repaired(name) != name || has_names_needing_repair(member)) return true;
  }
  return false;
}

// Shape of UTF-8 as the writer promises it: no stray continuation bytes, no C0h/C1h or
// F8h-FFh leads, no cut sequences; and no raw control bytes at all.
bool is_well_formed_json_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead < 0x20) return false;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
      } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
      } else {
        return false;
      }
      if (text.size() - at < length) return false;
      for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
      }
    }
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  JsonValue value;
  if (fernwalk::parse_json(input, value)) {
    const std::string first = written(value);
    require(is_well_formed_json_text(first), "written text is not well formed");
    JsonValue again;
    require(fernwalk::parse_json(first, again), "written text is not accepted");
    const std::string second = written(again);
    if (!has_names_needing_repair(value)) {
      require(second == first, "parse(write(v)) writes differently");
    }
    JsonValue third;
    require(fernwalk::parse_json(second, third), "rewritten text is not accepted");
    require(written(third) == second, "the written form is not a fixed point");
  }

  std::string escaped;
  fernwalk::escape_json_string(escaped, input);
  require(is_well_formed_json_text(escaped), "escaped text is not well formed");
  JsonValue text;
  require(fernwalk::parse_json(escaped, text) && text.kind == JsonKind::String,
          "escaped text does not read back as a string");
  require(repaired(text.text) == text.text, "repairing twice changes the text");
  require(text.text.size() <= 3 * input.size(), "repair grew the text too much");
  return 0;
}

extern "C" const char* const* fernwalk_fuzz_seeds() {
  static const char* const seeds[] = {
      "\xEF\xBB\xBF{\n  \"AutoApplyLogging\": true,\n  \"BackgroundUpdates\": false,\n"
      "  \"OverlaySize\": 260,\n  \"OverlayCorner\": \"top-right\",\n  \"OverlayOpacity\": 0.85,\n"
      "  \"GameViewKey\": 122,\n  \"PushToTalkKey\": 0,\n  \"Window\": {\"x\": -8, \"y\": 0, "
      "\"w\": 1280, \"h\": 800, \"maximized\": false},\n"
      "  \"Ini\": {\"entries\": [{\"section\": \"Core.Log\", \"key\": \"LogTheIsle\", "
      "\"value\": \"Verbose\"}], \"at\": 1718000000.5}\n}\n",
      "[\"setLogging\",{\"enabled\":true}]",
      "[\"openFolder\",{\"which\":\"backups\",\"path\":\"C:\\\\Users\\\\Pl\\u00e4yer\\/x\"}]",
      "[\"previewMinimap\",{\"size\":320,\"corner\":\"bottom-left\",\"seconds\":3e0}]",
      "{\"version\":\"0.3.18\",\"url\":\"/download/Fernwalk.exe\",\"sha256\":"
      "\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\","
      "\"notes\":\"Faster trail \\ud83d\\ude00\",\"size\":1048576}",
      "{\"t\":\"pos\",\"x\":-123456.78,\"y\":0x1p4,\"z\":+1e3,\"h\":NaN,\"v\":[1,2,3]}",
      nullptr,
  };
  return seeds;
}
