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

struct Settings {
  bool LoggingModeOnlyWhileAppRuns = false;  // "LoggingMode": "OnlyWhileAppRuns" / "WhileInstalled"
  bool LoggingEnabled = true;
  std::int32_t KeepLogFiles = 1;
  IniRecord Ini;
  bool AlwaysOnTop = false;
  bool CloseToTray = false;
  bool TrayHintShown = false;
  std::int32_t WindowLeft = -1;
  std::int32_t WindowTop = -1;
  std::int32_t WindowWidth = 0;
  std::int32_t WindowHeight = 0;
  AtomicCell<bool> OverlayEnabled{false};
  std::int32_t OverlayCorner = 0;
  std::int32_t OverlaySize = 260;
  std::int32_t OverlayOpacity = 85;
  bool OverlayOpacityChosen = false;
  AtomicCell<std::int32_t> OverlayKey{0};
  bool OverlayHideInMenus = true;
  std::int32_t GameViewKey = 120;
  std::int32_t GameViewOpacity = 100;
  std::int32_t GameViewScale = 100;
};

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
