// The lines Fernwalk wants in Engine.ini so that the game logs the player's movement, how the
// file stands (IniStatus), and bringing the file in line with what is wanted while recording
// exactly which lines, sections and file the program itself added, so that it can later take
// away its own lines and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/ini_record.h"
#include "foundation/settings.h"
#include "gameconfig/engine_ini.h"

namespace fernwalk {

enum class IniStatus : std::int32_t {
  NoConfigFolder = 0,  // neither config subfolder exists: the game has not been started yet
  NotApplied = 1,      // Engine.ini missing or unreadable, or a required key missing
  Applied = 2,         // both required keys present with the required values
  Conflict = 3,        // both present, at least one with another value
};

// The name the page receives; any value but 0, 2 and 3 is "NotApplied".
const char* ini_status_name(IniStatus status);

// Section, key and value each equal ignoring case.
bool same_entry(const IniEntry& a, const IniEntry& b);

// Nothing when logging is off; otherwise the two [Core.Log] lines and, for KeepLogFiles 0 or
// more, [LogFiles] MaxLogFilesOnDisk with that number.
std::vector<IniEntry> wanted_entries(bool logging_enabled, std::int32_t keep_log_files);
std::vector<IniEntry> wanted_entries(const Settings& settings);

IniStatus engine_ini_status(const EngineIniContext& context);

// True when nothing needs to change (also when the file cannot be read: nothing could be done).
bool lines_in_sync(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                   const IniRecord& record);

// MaxLogFilesOnDisk in [LogFiles] as the file says now, or -1 when the file, the section or the
// key is missing or unreadable.
std::int32_t keep_logs_in_file(const EngineIniContext& context);
// The same for a path already found by engine_ini_path (empty: no config folder).
std::int32_t keep_logs_in_file_at(const std::string& ini_path);

// keep_logs_in_file for a caller that asks often (the tracker, at every pass): the file is read
// again only when its stamp changed, when the path changed, or when asked to refresh, so that
// an edit on a file system whose times are coarse is still seen at the next refresh.
class KeepLogsInFileReader {
 public:
  std::int32_t value(const std::string& ini_path, bool refresh);

 private:
  bool known_ = false;
  std::string path_;
  FileStamp stamp_;
  std::int32_t value_ = -1;
};

// Removes recorded lines that are no longer wanted, adds wanted lines that are missing, backs
// the file up before writing it and updates `record`. On failure Engine.ini is untouched and
// `error` says why.
bool reconcile_lines(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                     IniRecord& record, std::string& error);

}  // namespace fernwalk
