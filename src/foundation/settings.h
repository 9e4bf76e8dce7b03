// The user's choices and the record of what Fernwalk added to Engine.ini, kept in
// settings.json in the data folder. The file only mirrors the one in-memory Settings record.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/ini_record.h"

namespace fernwalk {

// A value that one thread polls without state_lock while others change it under the lock.
// Copyable so that the record as a whole can be built and moved like plain data.
template <typename T>
class AtomicCell {
 public:
  AtomicCell() = default;
  AtomicCell(T value) : value_(value) {}  // NOLINT: a cell reads like the value it holds
  AtomicCell(const AtomicCell& other) : value_(other.load()) {}
  AtomicCell& operator=(const AtomicCell& other) {
    store(other.load());
    return *this;
  }
  AtomicCell& operator=(T value) {
    store(value);
    return *this;
  }
  T load() const { return value_.load(); }
  void store(T value) { value_.store(value); }
  operator T() const { return load(); }  // NOLINT

 private:
  std::atomic<T> value_{};
};

struct SettingsFile {
  std::string data_folder;    // local application data + "Fernwalk" (Linux: "fernwalk")
  std::string settings_path;  // data_folder + "settings.json"
  bool first_run = false;
  // Set by load_settings when settings.json exists but could not be read and could not be kept
  // aside either: saves then leave it alone for the rest of the run.
  bool save_refused = false;
};

SettingsFile make_settings_file(const std::string& data_folder);
// data_folder + "backups": where the Engine.ini backups live.
std::string backups_folder(const SettingsFile& file);
// data_folder + "web": where the web views keep their browser data.
std::string web_data_folder(const SettingsFile& file);

// The bounds of the settings the user chooses, one rule each, the same for a value read from
// settings.json and one the page sends.
inline std::int32_t bounded_overlay_corner(std::int32_t value) { return value & 0x3; }
inline std::int32_t bounded_overlay_size(std::int32_t value) { return std::clamp(value, 160, 480); }
inline std::int32_t bounded_overlay_opacity(std::int32_t value) {
  return std::clamp(value, 30, 100);
}
// "OverlayKey" and "GameViewKey": a virtual-key code, the low eight bits.
inline std::int32_t bounded_key(std::int32_t value) { return value & 0xFF; }
inline std::int32_t bounded_game_view_opacity(std::int32_t value) {
  return std::clamp(value, 50, 100);
}
inline std::int32_t bounded_game_view_scale(std::int32_t value) {
  return std::clamp(value, 50, 200);
}
// The page's choice of "KeepLogFiles": at most 100, any negative number meaning -1 (leave the
// game's own retention alone). A value read from the file is taken as it is.
inline std::int32_t bounded_keep_log_files(std::int32_t value) {
  return value < 0 ? -1 : std::min(value, 100);
}

// How a field's value is read from settings.json, besides its JSON type: as it is, through one
// of the bounds above, or in a form of its own.
struct AsIs {};
using Bound = std::int32_t (*)(std::int32_t);
struct LoggingModeText {};  // "OnlyWhileAppRuns" (exactly) or "WhileInstalled"
struct IniRecordObject {};  // the nested record, with its older form and any edit in flight
inline constexpr AsIs as_is;
inline constexpr LoggingModeText logging_mode_text;
inline constexpr IniRecordObject ini_record_object;

// Every setting, once, in the order settings.json holds them: its type, member, key, default
// (the value of a missing key, of a key of another JSON type and of an unusable file) and how
// it is read. The record below, the loading, the saving and the tests' view of a record all
// come from this list (expanded only here: everything else goes through for_each_setting), so
// no field can be one without the others.
//
// "OverlayEnabled" and "OverlayKey" are polled by the push-to-talk thread without state_lock,
// hence their atomic cells.
#define FERNWALK_SETTINGS_FIELDS(FIELD)                                                   \
  FIELD(bool, LoggingModeOnlyWhileAppRuns, "LoggingMode", false, logging_mode_text)       \
  FIELD(bool, LoggingEnabled, "LoggingEnabled", true, as_is)                              \
  FIELD(std::int32_t, KeepLogFiles, "KeepLogFiles", 1, as_is)                             \
  FIELD(IniRecord, Ini, "Ini", IniRecord{}, ini_record_object)                            \
  FIELD(bool, AlwaysOnTop, "AlwaysOnTop", false, as_is)                                   \
  FIELD(bool, CloseToTray, "CloseToTray", false, as_is)                                   \
  FIELD(bool, TrayHintShown, "TrayHintShown", false, as_is)                               \
  FIELD(std::int32_t, WindowLeft, "WindowLeft", -1, as_is)                                \
  FIELD(std::int32_t, WindowTop, "WindowTop", -1, as_is)                                  \
  FIELD(std::int32_t, WindowWidth, "WindowWidth", 0, as_is)                               \
  FIELD(std::int32_t, WindowHeight, "WindowHeight", 0, as_is)                             \
  FIELD(AtomicCell<bool>, OverlayEnabled, "OverlayEnabled", false, as_is)                 \
  FIELD(std::int32_t, OverlayCorner, "OverlayCorner", 0, bounded_overlay_corner)          \
  FIELD(std::int32_t, OverlaySize, "OverlaySize", 260, bounded_overlay_size)              \
  FIELD(std::int32_t, OverlayOpacity, "OverlayOpacity", 85, bounded_overlay_opacity)      \
  FIELD(bool, OverlayOpacityChosen, "OverlayOpacityChosen", false, as_is)                 \
  FIELD(AtomicCell<std::int32_t>, OverlayKey, "OverlayKey", 0, bounded_key)               \
  FIELD(bool, OverlayHideInMenus, "OverlayHideInMenus", true, as_is)                      \
  FIELD(std::int32_t, GameViewKey, "GameViewKey", 120, bounded_key)                       \
  FIELD(std::int32_t, GameViewOpacity, "GameViewOpacity", 100, bounded_game_view_opacity) \
  FIELD(std::int32_t, GameViewScale, "GameViewScale", 100, bounded_game_view_scale)

struct Settings {
#define FERNWALK_DECLARE_SETTING(type, member, key, fallback, reading) type member = fallback;
  FERNWALK_SETTINGS_FIELDS(FERNWALK_DECLARE_SETTING)
#undef FERNWALK_DECLARE_SETTING
};

// Calls visit(key, &Settings::member, reading) for every field, in the file's order.
template <typename Visit>
void for_each_setting(Visit&& visit) {
#define FERNWALK_VISIT_SETTING(type, member, key, fallback, reading) \
  visit(key, &Settings::member, reading);
  FERNWALK_SETTINGS_FIELDS(FERNWALK_VISIT_SETTING)
#undef FERNWALK_VISIT_SETTING
}
#undef FERNWALK_SETTINGS_FIELDS

// A settings file Fernwalk writes holds a few kilobytes; anything larger is not read.
inline constexpr std::uint64_t settings_file_limit_bytes = 1 << 20;

// Never fails: a missing, unreadable or damaged file gives the defaults and marks a first run
// (a damaged file is first copied to settings.json.damaged; an unreadable one, or one that is
// no regular file or is larger than settings_file_limit_bytes, is moved to
// settings.json.unreadable, or, when it cannot be moved, never written over in this run).
Settings load_settings(SettingsFile& file);

// The whole record as the compact JSON text that settings.json holds.
std::string settings_json(const Settings& settings);

// Rewrites settings.json atomically. Called with state_lock held. A failure is logged ("Saving
// settings failed"); true when the file on the disk now holds `settings`.
bool save_settings(const SettingsFile& file, const Settings& settings);

}  // namespace fernwalk
