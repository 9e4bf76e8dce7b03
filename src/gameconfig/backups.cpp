#include "gameconfig/backups.h"

#include <algorithm>
#include <cstdio>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"

namespace fernwalk {

namespace {

constexpr std::string_view original_name = "Engine-original.ini";
constexpr std::string_view backup_prefix = "Engine-";
constexpr std::string_view backup_extension = ".ini";

bool is_timestamped_backup_name(std::string_view name) {
  return name.size() > 10 && name.substr(0, backup_prefix.size()) == backup_prefix &&
         name.substr(name.size() - backup_extension.size()) == backup_extension &&
         !equals_ignore_case(name, original_name);
}

bool same_file_content(const std::string& path, std::string_view bytes) {
  std::string other;
  return read_ini_file(path, other) == WholeRead::Read && other == bytes;
}

// Backups are written through a temporary sibling: a copy cut short (a full disk) must never
// stay behind looking like a whole backup, least of all as the original, which is written once
// and kept for ever. The temporary name does not end in ".ini", so it is never listed.
bool write_backup(const std::string& path, std::string_view bytes) {
  std::string ignored;
  return write_file_atomic(path, bytes, ignored);
}

bool has_value(std::string_view text, std::string_view section, std::string_view key,
               std::string& value) {
  bool found = false;
  value = get_ini_value(text, section, key, found);
  return found;
}

// Lines that the restored file has and the untouched original lacks, with exactly the
// program's values, are taken to be the program's own.
IniRecordState rebuilt_record(const EngineIniContext& context, const std::string& ini_path,
                              std::string_view restored_bytes) {
  IniRecordState record;
  IniEncoding encoding = IniEncoding::Plain;
  const std::string restored = decode_ini_bytes(restored_bytes, encoding);
  std::string original_bytes;
  if (read_ini_file(original_backup_path(context), original_bytes) != WholeRead::Read) {
    return record;
  }
  const std::string original = decode_ini_bytes(original_bytes, encoding);

  std::string restored_value;
  std::string original_value;
  for (const RequiredLine& line : required_lines) {
    if (has_value(restored, required_section, line.key, restored_value) &&
        !has_value(original, required_section, line.key, original_value) &&
        equals_ignore_case(restored_value, line.value)) {
      record.Added.push_back(IniEntry{required_section, line.key, line.value});
    }
  }
  if (record.Added.empty()) return record;
  if (has_value(restored, "LogFiles", "MaxLogFilesOnDisk", restored_value) &&
      !has_value(original, "LogFiles", "MaxLogFilesOnDisk", original_value)) {
    record.Added.push_back(IniEntry{"LogFiles", "MaxLogFilesOnDisk", restored_value});
  }
  for (const IniEntry& entry : record.Added) {
    if (has_section(original, entry.section)) continue;
    if (std::find(record.CreatedSections.begin(), record.CreatedSections.end(), entry.section) ==
        record.CreatedSections.end()) {
      record.CreatedSections.push_back(entry.section);
    }
  }
  record.IniPath = ini_path;
  return record;
}

}  // namespace

std::string original_backup_path(const EngineIniContext& context) {
  return join_path(context.backup_folder, original_name);
}

std::string new_backup_path(const EngineIniContext& context) {
  return new_backup_path(context, compact_timestamp());
}

std::string new_backup_path(const EngineIniContext& context, std::string_view stamp) {
  const std::string stem = std::string(backup_prefix) + std::string(stamp);
  std::string path = join_path(context.backup_folder, stem + std::string(backup_extension));
  // Any entry takes the name, a link whose target is gone as well: the backup is never
  // written through one.
  for (unsigned counter = 1; entry_exists(path); ++counter) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02u", counter);
    path = join_path(context.backup_folder, stem + suffix + std::string(backup_extension));
  }
  return path;
}

std::vector<BackupEntry> list_backups(const EngineIniContext& context, bool include_original) {
  std::vector<BackupEntry> entries;
  for (FileEntry& file : list_files(context.backup_folder)) {
    if (!is_timestamped_backup_name(file.name)) continue;
    BackupEntry entry;
    entry.path = join_path(context.backup_folder, file.name);
    entry.name = std::move(file.name);
    entry.size = file.size;
    entries.push_back(std::move(entry));
  }
  // The stamp leads the name, so a descending byte order puts the newest first.
  std::sort(entries.begin(), entries.end(),
            [](const BackupEntry& a, const BackupEntry& b) { return a.name > b.name; });
  const std::string original = original_backup_path(context);
  std::string bytes;
  if (include_original && read_ini_file(original, bytes) == WholeRead::Read) {
    entries.push_back(BackupEntry{std::string(original_name), original, bytes.size(), true});
  }
  return entries;
}

bool make_backup(const EngineIniContext& context, const std::string& ini_path, std::string& error) {
  error.clear();
  // A folder that cannot be made shows up in the writes below.
  ensure_directory(context.backup_folder);
  std::string bytes;
  if (read_ini_file(ini_path, bytes) != WholeRead::Read) {
    error = "Engine.ini could not be read for the backup.";
    return false;
  }
  const std::string original = original_backup_path(context);
  if (!is_file(original) && !write_backup(original, bytes)) {
    error = "The backup folder could not be written.";
    return false;
  }
  for (const BackupEntry& entry : list_backups(context, false)) {
    if (entry.size != bytes.size() || !same_file_content(entry.path, bytes)) continue;
    // An identical copy moves to the front instead of being written again. Should the rename
    // fail, the content is still safe under its old name.
    move_file(entry.path, new_backup_path(context));
    return true;
  }
  const std::string fresh = new_backup_path(context);
  if (!write_backup(fresh, bytes)) {
    error = "The backup folder could not be written.";
    return false;
  }
  const std::vector<BackupEntry> entries = list_backups(context, false);
  for (std::size_t i = backups_kept; i < entries.size(); ++i) {
    // Other files named like backups can sort above the one just written; it is the copy of
    // the current content, so it is never the one pruned.
    if (entries[i].path == fresh) continue;
    clear_read_only(entries[i].path);
    remove_file(entries[i].path);
  }
  return true;
}

bool restore_backup(const EngineIniContext& context, const std::string& name, IniRecord& record,
                    std::string& error) {
  return restore_backup(context, name, record, error, nullptr);
}

bool restore_backup(const EngineIniContext& context, const std::string& name, IniRecord& record,
                    std::string& error, const RecordSaver& save_record) {
  const std::string ini_path = engine_ini_path(context);
  if (ini_path.empty()) {
    error = "The game's config folder was not found.";
    return false;
  }
  const std::vector<BackupEntry> entries = list_backups(context, true);
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const BackupEntry& e) { return e.name == name; });
  if (entry == entries.end()) {
    error = "Not a backup name.";
    return false;
  }
  std::string bytes;
  if (read_ini_file(entry->path, bytes) != WholeRead::Read) {
    error = "That backup was not found.";
    return false;
  }
  settle_edit_in_flight(record);
  EngineIniFile current;
  if (!read_engine_ini_at(ini_path, current, error)) return false;
  if (current.exists) {
    if (is_read_only(ini_path)) {
      error = "Engine.ini is read-only.";
      return false;
    }
    if (!make_backup(context, ini_path, error)) return false;
  }
  const IniRecordState rebuilt = rebuilt_record(context, ini_path, bytes);
  switch (edit_engine_ini(current, &bytes, rebuilt, record, save_record, error)) {
    case IniEdit::Done: return true;
    case IniEdit::Failed: return false;
    case IniEdit::FileChanged: break;
  }
  error = "Engine.ini changed while the backup was being restored. Try again.";
  return false;
}

}  // namespace fernwalk
