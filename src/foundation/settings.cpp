#include "foundation/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/json_int32.h"

namespace fernwalk {

namespace {

std::int32_t read_int32(const JsonValue& object, const char* key, std::int32_t fallback) {
  return get_int32(object, key, fallback);
}

void read_added_entries(const JsonValue& added, IniRecord& record) {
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
void read_older_record(const JsonValue& ini, IniRecord& record) {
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

IniRecord read_ini_record(const JsonValue& ini) {
  IniRecord record;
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

void read_settings(const JsonValue& root, Settings& s) {
  const Settings defaults;
  s.LoggingEnabled = get_bool(root, "LoggingEnabled", defaults.LoggingEnabled);
  s.LoggingModeOnlyWhileAppRuns = get_string(root, "LoggingMode", "") == "OnlyWhileAppRuns";
  s.KeepLogFiles = read_int32(root, "KeepLogFiles", defaults.KeepLogFiles);
  s.AlwaysOnTop = get_bool(root, "AlwaysOnTop", defaults.AlwaysOnTop);
  s.CloseToTray = get_bool(root, "CloseToTray", defaults.CloseToTray);
  s.TrayHintShown = get_bool(root, "TrayHintShown", defaults.TrayHintShown);
  s.WindowLeft = read_int32(root, "WindowLeft", defaults.WindowLeft);
  s.WindowTop = read_int32(root, "WindowTop", defaults.WindowTop);
  s.WindowWidth = read_int32(root, "WindowWidth", defaults.WindowWidth);
  s.WindowHeight = read_int32(root, "WindowHeight", defaults.WindowHeight);
  s.OverlayEnabled = get_bool(root, "OverlayEnabled", defaults.OverlayEnabled);
  s.OverlayCorner =
      bounded_overlay_corner(read_int32(root, "OverlayCorner", defaults.OverlayCorner));
  s.OverlaySize = bounded_overlay_size(read_int32(root, "OverlaySize", defaults.OverlaySize));
  s.OverlayOpacity =
      bounded_overlay_opacity(read_int32(root, "OverlayOpacity", defaults.OverlayOpacity));
  s.OverlayOpacityChosen = get_bool(root, "OverlayOpacityChosen", defaults.OverlayOpacityChosen);
  // 70 was the default of an older file; a user who really chose 70 has the flag set.
  if (s.OverlayOpacity == 70 && !s.OverlayOpacityChosen) s.OverlayOpacity = 85;
  s.OverlayKey = bounded_key(read_int32(root, "OverlayKey", defaults.OverlayKey));
  s.OverlayHideInMenus = get_bool(root, "OverlayHideInMenus", defaults.OverlayHideInMenus);
  s.GameViewKey = bounded_key(read_int32(root, "GameViewKey", defaults.GameViewKey));
  s.GameViewOpacity =
      bounded_game_view_opacity(read_int32(root, "GameViewOpacity", defaults.GameViewOpacity));
  s.GameViewScale =
      bounded_game_view_scale(read_int32(root, "GameViewScale", defaults.GameViewScale));

  const JsonValue* ini = get_member(root, "Ini");
  if (ini != nullptr && ini->kind == JsonKind::Object) s.Ini = read_ini_record(*ini);
}

void write_ini_record(JsonWriter& w, const IniRecord& record) {
  w.begin_object();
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
  w.end_object();
}

// The player's file may be fine and only out of reach for now (permissions, another program's
// lock), so the next save must not simply replace it: it is moved aside first, and when even
// that fails it is left alone until the program ends.
void keep_unreadable_aside(SettingsFile& file) {
  const std::string aside = file.settings_path + ".unreadable";
  // Never replaces an earlier copy: that one is the player's too.
  if (move_file(file.settings_path, aside)) {
    write_log("Settings could not be read; the file was kept as " + aside);
    return;
  }
  const std::string reason = last_error_text();
  file.save_refused = true;
  write_log("Settings could not be read, nor kept as " + aside + " (" + reason +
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
  if (!is_file(file.settings_path)) {
    file.first_run = true;
    return settings;
  }
  std::string bytes;
  std::uint64_t size = 0;
  // A read that ends early (a region locked by other software reads as nothing on Windows) is
  // as unusable as one that fails: parsing what came would take the player's file for damaged.
  if (!read_file_range(file.settings_path, 0, std::numeric_limits<std::int64_t>::max(), bytes,
                       size) ||
      bytes.size() != size) {
    keep_unreadable_aside(file);
    file.first_run = true;
    return settings;
  }
  JsonValue root;
  if (!parse_json(bytes, root) || root.kind != JsonKind::Object) {
    // Kept aside for inspection before the next save replaces the damaged file.
    copy_file(file.settings_path, file.settings_path + ".damaged");
    file.first_run = true;
    return settings;
  }
  read_settings(root, settings);
  return settings;
}

std::string settings_json(const Settings& s) {
  JsonWriter w;
  w.begin_object();
  w.key("LoggingMode")
      .value_string(s.LoggingModeOnlyWhileAppRuns ? "OnlyWhileAppRuns" : "WhileInstalled");
  w.member_bool("LoggingEnabled", s.LoggingEnabled);
  w.member_integer("KeepLogFiles", s.KeepLogFiles);
  w.key("Ini");
  write_ini_record(w, s.Ini);
  w.member_bool("AlwaysOnTop", s.AlwaysOnTop);
  w.member_bool("CloseToTray", s.CloseToTray);
  w.member_bool("TrayHintShown", s.TrayHintShown);
  w.member_integer("WindowLeft", s.WindowLeft);
  w.member_integer("WindowTop", s.WindowTop);
  w.member_integer("WindowWidth", s.WindowWidth);
  w.member_integer("WindowHeight", s.WindowHeight);
  w.member_bool("OverlayEnabled", s.OverlayEnabled);
  w.member_integer("OverlayCorner", s.OverlayCorner);
  w.member_integer("OverlaySize", s.OverlaySize);
  w.member_integer("OverlayOpacity", s.OverlayOpacity);
  w.member_bool("OverlayOpacityChosen", s.OverlayOpacityChosen);
  w.member_integer("OverlayKey", s.OverlayKey);
  w.member_bool("OverlayHideInMenus", s.OverlayHideInMenus);
  w.member_integer("GameViewKey", s.GameViewKey);
  w.member_integer("GameViewOpacity", s.GameViewOpacity);
  w.member_integer("GameViewScale", s.GameViewScale);
  w.end_object();
  return w.take();
}

void save_settings(const SettingsFile& file, const Settings& settings) {
  if (file.save_refused) return;  // said once, when the file was found unreadable
  ensure_directory(file.data_folder);
  std::string error;
  if (!write_file_atomic(file.settings_path, settings_json(settings), error)) {
    write_log("Saving settings failed");
  }
}

}  // namespace fernwalk
