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
#include "gameconfig/ini_edit.h"

namespace fernwalk {

enum class IniStatus : std::int32_t {
  NoConfigFolder = 0,  // neither config subfolder exists: the game has not been started yet
  NotApplied = 1,      // Engine.ini missing or unreadable, or a required key missing
  Applied = 2,         // both required keys present with the required values
  Conflict = 3,        // both present, at least one with another value
};

// The name the page receives; any value but 0, 2 and 3 is "NotApplied".
const char* ini_status_name(IniStatus status);

// Nothing when logging is off; otherwise the two [Core.Log] lines and, for KeepLogFiles 0 or
// more, [LogFiles] MaxLogFilesOnDisk with that number.
std::vector<IniEntry> wanted_entries(bool logging_enabled, std::int32_t keep_log_files);
std::vector<IniEntry> wanted_entries(const Settings& settings);

IniStatus engine_ini_status(const EngineIniContext& context);

// The same three answers for a file already read by read_engine_ini (`readable`: what it
// returned), so that a caller asking often reads the file once for all of them.
IniStatus ini_status_of(bool readable, const EngineIniFile& file);
bool in_sync_with(bool readable, const EngineIniFile& file, const std::vector<IniEntry>& wanted,
                  const IniRecord& record);
std::int32_t keep_logs_of(bool readable, const EngineIniFile& file);

// True when nothing needs to change (also when the file cannot be read: nothing could be done).
bool lines_in_sync(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                   const IniRecord& record);

// MaxLogFilesOnDisk in [LogFiles] as the file says now, or -1 when the file, the section or the
// key is missing or unreadable.
std::int32_t keep_logs_in_file(const EngineIniContext& context);
// The same for a path already found by engine_ini_path (empty: no config folder).
std::int32_t keep_logs_in_file_at(const std::string& ini_path);

// Removes recorded lines that are no longer wanted, adds wanted lines that are missing, backs
// the file up before writing it and updates `record`. On failure Engine.ini is untouched, the
// record is as it was and `error` says why. The record as it will stand is saved through
// `save_record` before the file is written (edit_engine_ini), and an edit that another program
// overtakes is done again on its result. Without a saver the record is kept in memory only.
bool reconcile_lines(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                     IniRecord& record, std::string& error, const RecordSaver& save_record);
bool reconcile_lines(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                     IniRecord& record, std::string& error);

}  // namespace fernwalk
