#include "gameconfig/logging_lines.h"

#include <algorithm>
#include <climits>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "gameconfig/backups.h"

namespace fernwalk {

namespace {

constexpr const char* log_files_section = "LogFiles";
constexpr const char* max_log_files_key = "MaxLogFilesOnDisk";

bool contains_entry(const std::vector<IniEntry>& entries, const IniEntry& entry) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const IniEntry& e) { return same_entry(e, entry); });
}

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return equals_ignore_case(n, name); });
}

bool key_present(std::string_view text, const std::string& section, const std::string& key,
                 std::string& value) {
  bool found = false;
  value = get_ini_value(text, section, key, found);
  return found;
}

// What C's atoi reads: optional leading blanks, a sign, then decimal digits up to the first
// other character. A number too large for 32 bits is held at the nearest end instead of being
// undefined.
std::int32_t leading_integer(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = std::min<long long>(magnitude * 10 + (text[at] - '0'), 1LL << 32);
  }
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

const char* ini_status_name(IniStatus status) {
  switch (status) {
    case IniStatus::NoConfigFolder: return "NoConfigFolder";
    case IniStatus::Applied: return "Applied";
    case IniStatus::Conflict: return "Conflict";
    case IniStatus::NotApplied: break;
  }
  return "NotApplied";
}

bool same_entry(const IniEntry& a, const IniEntry& b) {
  return equals_ignore_case(a.section, b.section) && equals_ignore_case(a.key, b.key) &&
         equals_ignore_case(a.value, b.value);
}

std::vector<IniEntry> wanted_entries(bool logging_enabled, std::int32_t keep_log_files) {
  std::vector<IniEntry> wanted;
  if (!logging_enabled) return wanted;
  for (const RequiredLine& line : required_lines) {
    wanted.push_back(IniEntry{required_section, line.key, line.value});
  }
  if (keep_log_files >= 0) {
    wanted.push_back(
        IniEntry{log_files_section, max_log_files_key, std::to_string(keep_log_files)});
  }
  return wanted;
}

std::vector<IniEntry> wanted_entries(const Settings& settings) {
  return wanted_entries(settings.LoggingEnabled, settings.KeepLogFiles);
}

IniStatus engine_ini_status(const EngineIniContext& context) {
  EngineIniFile file;
  std::string error;
  if (!read_engine_ini(context, file, error)) {
    return file.path.empty() ? IniStatus::NoConfigFolder : IniStatus::NotApplied;
  }
  if (!file.exists) return IniStatus::NotApplied;
  bool all_required = true;
  std::string value;
  for (const RequiredLine& line : required_lines) {
    if (!key_present(file.text, required_section, line.key, value)) return IniStatus::NotApplied;
    all_required = all_required && equals_ignore_case(value, line.value);
  }
  return all_required ? IniStatus::Applied : IniStatus::Conflict;
}

bool lines_in_sync(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                   const IniRecord& record) {
  EngineIniFile file;
  std::string error;
  if (!read_engine_ini(context, file, error)) return true;
  std::string value;
  for (const IniEntry& entry : wanted) {
    if (!key_present(file.text, entry.section, entry.key, value)) return false;
  }
  for (const IniEntry& entry : record.Added) {
    if (contains_entry(wanted, entry)) continue;
    if (key_present(file.text, entry.section, entry.key, value) &&
        equals_ignore_case(value, entry.value)) {
      return false;
    }
  }
  return true;
}

std::int32_t keep_logs_in_file(const EngineIniContext& context) {
  return keep_logs_in_file_at(engine_ini_path(context));
}

std::int32_t keep_logs_in_file_at(const std::string& ini_path) {
  EngineIniFile file;
  std::string error;
  if (!read_engine_ini_at(ini_path, file, error) || !file.exists) return -1;
  std::string value;
  if (!key_present(file.text, log_files_section, max_log_files_key, value)) return -1;
  return leading_integer(value);
}

std::int32_t KeepLogsInFileReader::value(const std::string& ini_path, bool refresh) {
  // The stamp is taken before the read: a write landing between the two changes the stamp
  // again, so the next call reads once more rather than keeping a stale value.
  const FileStamp stamp = ini_path.empty() ? FileStamp{} : file_stamp(ini_path);
  if (refresh || !known_ || ini_path != path_ || stamp != stamp_) {
    value_ = keep_logs_in_file_at(ini_path);
    path_ = ini_path;
    stamp_ = stamp;
    known_ = true;
  }
  return value_;
}

bool reconcile_lines(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                     IniRecord& record, std::string& error) {
  EngineIniFile file;
  if (!read_engine_ini(context, file, error)) return false;
  std::string text = file.text;

  // Recorded lines that are no longer wanted go; a line whose value the user changed stays in
  // the file and is forgotten.
  std::vector<IniEntry> kept;
  for (const IniEntry& entry : record.Added) {
    if (contains_entry(wanted, entry)) {
      kept.push_back(entry);
      continue;
    }
    text = remove_values(text, entry.section, {KeyValue{entry.key, entry.value}},
                         contains_name(record.CreatedSections, entry.section));
  }

  std::vector<std::string> sections;
  for (const IniEntry& entry : wanted) {
    if (!contains_name(sections, entry.section)) sections.push_back(entry.section);
  }
  std::vector<bool> newly_added(wanted.size(), false);
  bool added_any = false;
  bool added_core_log = false;
  for (const std::string& section : sections) {
    std::vector<KeyValue> pairs;
    for (const IniEntry& entry : wanted) {
      if (equals_ignore_case(entry.section, section)) pairs.push_back({entry.key, entry.value});
    }
    SetValuesResult result = set_values(text, section, pairs);
    text = std::move(result.text);
    for (const KeyValue& pair : result.added) {
      added_any = true;
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (equals_ignore_case(wanted[i].section, section) &&
            equals_ignore_case(wanted[i].key, pair.key)) {
          newly_added[i] = true;
        }
      }
    }
    if (!result.added.empty() && equals_ignore_case(section, required_section)) {
      added_core_log = true;
    }
    // Noted before anything is written: a name that never reaches the file is dropped by the
    // next successful pass, while a header in the file that the record forgot would stay.
    if (result.created_section && !contains_name(record.CreatedSections, section)) {
      record.CreatedSections.push_back(section);
    }
  }

  if (text != file.text) {
    if (file.exists) {
      if (is_read_only(file.path)) {
        // The attribute is the user's way of saying "hands off": it is never cleared here.
        error = added_any
                    ? "Engine.ini is read-only. The app leaves it as it is; clear the read-only "
                      "attribute to let the app add its lines."
                    : "Engine.ini is read-only, so the app's lines cannot be changed. Clear the "
                      "read-only attribute, or edit the lines yourself.";
        return false;
      }
      if (!make_backup(context, file.path, error)) return false;
    }
    if ((!file.exists || record.CreatedFile) && trim_ini_space(text).empty()) {
      if (file.exists && !remove_file(file.path)) {
        error = "Engine.ini could not be deleted.";
        return false;
      }
      record.CreatedFile = is_file(file.path);
    } else {
      if (!write_file_atomic(file.path, encode_ini_text(text, file.encoding), error)) {
        return false;
      }
      record.CreatedFile = (!file.exists || record.CreatedFile) ? is_file(file.path) : false;
    }
  }

  record.Added = std::move(kept);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (newly_added[i] && !contains_entry(record.Added, wanted[i])) {
      record.Added.push_back(wanted[i]);
    }
  }
  std::erase_if(record.CreatedSections,
                [&](const std::string& name) { return !has_section(text, name); });
  if (record.Added.empty()) {
    record = IniRecord{};
  } else {
    record.IniPath = file.path;
    if (added_core_log) record.AppliedAtLocal = local_timestamp();
  }
  return true;
}

}  // namespace fernwalk
