// Copies of Engine.ini that Fernwalk keeps in its own backup folder before it changes the
// file, and restoring one of them.
//
// The very first copy stays for ever as "Engine-original.ini"; later copies carry a time stamp
// in their name, an identical copy is moved to the front instead of being written again, and
// only the newest twenty remain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ini_record.h"
#include "gameconfig/engine_ini.h"
#include "gameconfig/ini_edit.h"

namespace fernwalk {

inline constexpr std::size_t backups_kept = 20;

struct BackupEntry {
  std::string name;  // file name only
  std::string path;
  std::uint64_t size = 0;
  bool original = false;
};

std::string original_backup_path(const EngineIniContext& context);

// A path for a new timestamped backup that does not exist yet: "Engine-" + stamp + ".ini", or
// with "-01", "-02", ... before ".ini" when that name is taken. The first form takes the stamp
// from the local time (compact_timestamp).
std::string new_backup_path(const EngineIniContext& context);
std::string new_backup_path(const EngineIniContext& context, std::string_view stamp);

// Timestamped backups, newest first (by name), then the original when asked for and present.
std::vector<BackupEntry> list_backups(const EngineIniContext& context, bool include_original);

// True when the current content of `ini_path` is safe in the backup folder.
bool make_backup(const EngineIniContext& context, const std::string& ini_path, std::string& error);

// Writes the named backup's bytes over Engine.ini (after backing up the current file) and
// rebuilds `record` so that the program still knows which of the restored lines are its own.
// Only names that list_backups produces are accepted. The rebuilt record is saved through
// `save_record` before Engine.ini is written (edit_engine_ini); without a saver it is kept in
// memory only.
bool restore_backup(const EngineIniContext& context, const std::string& name, IniRecord& record,
                    std::string& error, const RecordSaver& save_record);
bool restore_backup(const EngineIniContext& context, const std::string& name, IniRecord& record,
                    std::string& error);

}  // namespace fernwalk
