#include "foundation/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/json_int32.h"

namespace fernwalk {

namespace {

void read_added_entries(const JsonValue& added, IniRecordState& record) {
  for (const JsonValue& element : added.items) {
    if (element.kind != JsonKind::Object) continue;
    std::string key = get_string(element, "Key", "");
    if (key.empty()) continue;
    record.Added.push_back(IniEntry{get_string(element, "Section", ""), std::move(key),
                                    get_string(element, "Value", "")});
  }
}

// The older form kept only the names of the [Core.Log] keys it added and one flag for the
// section; the values were always the required ones.
void read_older_record(const JsonValue& ini, IniRecordState& record) {
  const JsonValue* added_keys = get_member(ini, "AddedKeys");
  if (added_keys != nullptr && added_keys->kind == JsonKind::Array) {
    for (const JsonValue& element : added_keys->items) {
      if (element.kind != JsonKind::String) continue;
      for (const RequiredLine& line : required_lines) {
        if (element.text == line.key) {
          record.Added.push_back(IniEntry{required_section, line.key, line.value});
        }
      }
    }
  }
  if (get_bool(ini, "CreatedSection", false)) {
    record.CreatedSections.emplace_back(required_section);
  }
}

IniRecordState read_record_state(const JsonValue& ini) {
  IniRecordState record;
  const JsonValue* added = get_member(ini, "Added");
  if (added != nullptr && added->kind == JsonKind::Array) {
    read_added_entries(*added, record);
  } else {
    read_older_record(ini, record);
  }
  const JsonValue* sections = get_member(ini, "CreatedSections");
  if (sections != nullptr && sections->kind == JsonKind::Array) {
    for (const JsonValue& element : sections->items) {
      if (element.kind == JsonKind::String) record.CreatedSections.push_back(element.text);
    }
  }
  record.CreatedFile = get_bool(ini, "CreatedFile", false);
  record.IniPath = get_string(ini, "IniPath", "");
  record.AppliedAtLocal = get_string(ini, "AppliedAtLocal", "");
  return record;
}

// A digest is written as "SIZE:HASH" (decimal, then 16 hexadecimal digits), a missing file as
// null: JSON numbers could not carry a 64-bit hash exactly.
std::string digest_text(const FileDigest& digest) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%016llx", static_cast<unsigned long long>(digest.size),
                static_cast<unsigned long long>(digest.hash));
  return text;
}

std::optional<FileDigest> read_digest(const JsonValue& object, const char* key) {
  const JsonValue* value = get_member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->kind == JsonKind::Null) return FileDigest{};
  if (value->kind != JsonKind::String) return std::nullopt;
  unsigned long long size = 0;
  unsigned long long hash = 0;
  int used = 0;
  if (std::sscanf(value->text.c_str(), "%llu:%16llx%n", &size, &hash, &used) != 2 ||
      static_cast<std::size_t>(used) != value->text.size()) {
    return std::nullopt;
  }
  return FileDigest{true, size, hash};
}

// An announcement that cannot be read whole is no announcement: the record proper stays.
std::optional<IniEditInFlight> read_edit_in_flight(const JsonValue& ini) {
  const JsonValue* edit = get_member(ini, "EditInFlight");
  if (edit == nullptr || edit->kind != JsonKind::Object) return std::nullopt;
  const std::optional<FileDigest> before = read_digest(*edit, "Before");
  const std::optional<FileDigest> after = read_digest(*edit, "After");
  const JsonValue* previous = get_member(*edit, "Previous");
  const std::string path = get_string(*edit, "Path", "");
  if (!before || !after || previous == nullptr || previous->kind != JsonKind::Object ||
      path.empty()) {
    return std::nullopt;
  }
  return IniEditInFlight{path, *before, *after, read_record_state(*previous)};
}

IniRecord read_ini_record(const JsonValue& ini) {
  IniRecord record;
  static_cast<IniRecordState&>(record) = read_record_state(ini);
  record.InFlight = read_edit_in_flight(ini);
  return record;
}

// Each field's value counts only when it has the field's JSON type; otherwise the member keeps
// the default it starts with.
void read_field(const JsonValue& root, const char* key, bool& member, AsIs) {
  member = get_bool(root, key, member);
}
void read_field(const JsonValue& root, const char* key, AtomicCell<bool>& member, AsIs) {
  member = get_bool(root, key, member);
}
void read_field(const JsonValue& root, const char* key, std::int32_t& member, AsIs) {
  member = get_int32(root, key, member);
}
void read_field(const JsonValue& root, const char* key, std::int32_t& member, Bound bound) {
  member = bound(get_int32(root, key, member));
}
void read_field(const JsonValue& root, const char* key, AtomicCell<std::int32_t>& member,
                Bound bound) {
  member = bound(get_int32(root, key, member));
}
void read_field(const JsonValue& root, const char* key, bool& member, LoggingModeText) {
  member = get_string(root, key, "") == "OnlyWhileAppRuns";
}
void read_field(const JsonValue& root, const char* key, IniRecord& member, IniRecordObject) {
  const JsonValue* ini = get_member(root, key);
  if (ini != nullptr && ini->kind == JsonKind::Object) member = read_ini_record(*ini);
}

void read_settings(const JsonValue& root, Settings& s) {
  for_each_setting([&](const char* key, auto member, auto reading) {
    read_field(root, key, s.*member, reading);
  });
  // 70 was the default of an older file; a user who really chose 70 has the flag set.
  if (s.OverlayOpacity == 70 && !s.OverlayOpacityChosen) s.OverlayOpacity = 85;
}

void write_record_members(JsonWriter& w, const IniRecordState& record) {
  w.key("Added").begin_array();
  for (const IniEntry& entry : record.Added) {
    // Plain strings, never null: an entry's parts are texts even when empty.
    w.begin_object();
    w.key("Section").value_string(entry.section);
    w.key("Key").value_string(entry.key);
    w.key("Value").value_string(entry.value);
    w.end_object();
  }
  w.end_array();
  w.key("CreatedSections").begin_array();
  for (const std::string& section : record.CreatedSections) w.value_string(section);
  w.end_array();
  w.member_bool("CreatedFile", record.CreatedFile);
  w.member_string("IniPath", record.IniPath);
  w.member_string("AppliedAtLocal", record.AppliedAtLocal);
}

void write_digest(JsonWriter& w, const char* key, const FileDigest& digest) {
  w.key(key);
  if (digest.exists) {
    w.value_string(digest_text(digest));
  } else {
    w.value_null();
  }
}

// Only while an edit is in flight does the record carry more than its usual members.
void write_ini_record(JsonWriter& w, const IniRecord& record) {
  w.begin_object();
  write_record_members(w, record);
  if (record.InFlight) {
    const IniEditInFlight& edit = *record.InFlight;
    w.key("EditInFlight").begin_object();
    w.key("Path").value_string(edit.path);
    write_digest(w, "Before", edit.before);
    write_digest(w, "After", edit.after);
    w.key("Previous").begin_object();
    write_record_members(w, edit.previous);
    w.end_object();
    w.end_object();
  }
  w.end_object();
}

void write_field(JsonWriter& w, const char* key, bool value, AsIs) { w.member_bool(key, value); }
void write_field(JsonWriter& w, const char* key, std::int32_t value, AsIs) {
  w.member_integer(key, value);
}
void write_field(JsonWriter& w, const char* key, std::int32_t value, Bound) {
  w.member_integer(key, value);
}
void write_field(JsonWriter& w, const char* key, bool value, LoggingModeText) {
  w.key(key).value_string(value ? "OnlyWhileAppRuns" : "WhileInstalled");
}
void write_field(JsonWriter& w, const char* key, const IniRecord& value, IniRecordObject) {
  w.key(key);
  write_ini_record(w, value);
}

// What a whole read found wrong, for the log line that says why the file was not used.
const char* read_problem(WholeRead result) {
  switch (result) {
    case WholeRead::NotRegular: return "it is not a regular file";
    case WholeRead::TooLarge: return "it is larger than any settings file Fernwalk writes";
    default: return "it could not be read";
  }
}

// The player's file may be fine and only out of reach for now (permissions, another program's
// lock), so the next save must not simply replace it: it is moved aside first, and when even
// that fails it is left alone until the program ends. Something that is no settings file at
// all (a FIFO, a link to a device, a huge file) is moved aside the same way: moving it reads
// nothing and copies nothing.
void keep_unreadable_aside(SettingsFile& file, WholeRead result) {
  const std::string aside = file.settings_path + ".unreadable";
  const std::string why = read_problem(result);
  // Never replaces an earlier copy: that one is the player's too.
  if (move_file(file.settings_path, aside)) {
    write_log("Settings could not be read (" + why + "); the file was kept as " + aside);
    return;
  }
  const std::string reason = last_error_text();
  file.save_refused = true;
  write_log("Settings could not be read (" + why + "), nor kept as " + aside + " (" + reason +
            "); they will not be saved while Fernwalk runs");
}

}  // namespace

SettingsFile make_settings_file(const std::string& data_folder) {
  SettingsFile file;
  file.data_folder = data_folder;
  file.settings_path = join_path(data_folder, "settings.json");
  return file;
}

std::string backups_folder(const SettingsFile& file) {
  return join_path(file.data_folder, "backups");
}

std::string web_data_folder(const SettingsFile& file) { return join_path(file.data_folder, "web"); }

Settings load_settings(SettingsFile& file) {
  Settings settings;
  std::string bytes;
  const WholeRead result = read_whole_file(file.settings_path, settings_file_limit_bytes, bytes);
  if (result == WholeRead::Missing || is_directory(file.settings_path)) {
    file.first_run = true;
    return settings;
  }
  // A read that ends early (a region locked by other software reads as nothing on Windows) is
  // as unusable as one that fails: parsing what came would take the player's file for damaged.
  if (result != WholeRead::Read) {
    keep_unreadable_aside(file, result);
    file.first_run = true;
    return settings;
  }
  JsonValue root;
  if (!parse_json(bytes, root) || root.kind != JsonKind::Object) {
    // Kept aside for inspection before the next save replaces the damaged file. The copy is
    // made of the bytes just read, a regular file's of a sane size, never of whatever the
    // path names by the time a copy would open it.
    std::string ignored;
    write_file_atomic(file.settings_path + ".damaged", bytes, ignored);
    file.first_run = true;
    return settings;
  }
  read_settings(root, settings);
  return settings;
}

std::string settings_json(const Settings& s) {
  JsonWriter w;
  w.begin_object();
  for_each_setting(
      [&](const char* key, auto member, auto reading) { write_field(w, key, s.*member, reading); });
  w.end_object();
  return w.take();
}

bool save_settings(const SettingsFile& file, const Settings& settings) {
  if (file.save_refused) return false;  // said once, when the file was found unreadable
  ensure_directory(file.data_folder);
  std::string error;
  if (!write_file_atomic(file.settings_path, settings_json(settings), error)) {
    write_log("Saving settings failed");
    return false;
  }
  return true;
}

}  // namespace fernwalk
