#include "gameconfig/logging_lines.h"

#include <algorithm>
#include <climits>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "gameconfig/backups.h"
#include "gameconfig/ini_edit.h"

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
    // Holding the magnitude at 2^32 keeps long digit strings from overflowing while still lying
    // outside the 32-bit range. "99999999999" is held at 4294967296 and returned as 2147483647;
    // "-12abc" gives -12, and text without leading digits gives 0.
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

std::vector<IniEntry> wanted_entries(bool logging_enabled, std::int32_t keep_log_files) {
  std::vector<IniEntry> wanted;
  if (!logging_enabled) return wanted;
  for (const RequiredLine& line : required_lines) {
    wanted.push_back(IniEntry{required_section, line.key, line.value});
  }
  // A negative count means no limit is requested, so no line is wanted for it; zero is a real
  // value and is written.
  if (keep_log_files >= 0) {
    wanted.push_back(
        IniEntry{log_files_section, max_log_files_key, std::to_string(keep_log_files)});
  }
  return wanted;
}

std::vector<IniEntry> wanted_entries(const Settings& settings) {
  return wanted_entries(settings.LoggingEnabled, settings.KeepLogFiles);
}

IniStatus ini_status_of(bool readable, const EngineIniFile& file) {
  if (!readable) return file.path.empty() ? IniStatus::NoConfigFolder : IniStatus::NotApplied;
  if (!file.exists) return IniStatus::NotApplied;
  bool all_required = true;
  std::string value;
  for (const RequiredLine& line : required_lines) {
    if (!key_present(file.text, required_section, line.key, value)) return IniStatus::NotApplied;
    all_required = all_required && equals_ignore_case(value, line.value);
  }
  return all_required ? IniStatus::Applied : IniStatus::Conflict;
}

bool in_sync_with(bool readable, const EngineIniFile& file, const std::vector<IniEntry>& wanted,
                  const IniRecord& record) {
  if (!readable) return true;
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

std::int32_t keep_logs_of(bool readable, const EngineIniFile& file) {
  if (!readable || !file.exists) return -1;
  std::string value;
  if (!key_present(file.text, log_files_section, max_log_files_key, value)) return -1;
  return leading_integer(value);
}

IniStatus engine_ini_status(const EngineIniContext& context) {
  EngineIniFile file;
  std::string error;
  const bool readable = read_engine_ini(context, file, error);
  return ini_status_of(readable, file);
}

bool lines_in_sync(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                   const IniRecord& record) {
  EngineIniFile file;
  std::string error;
  const bool readable = read_engine_ini(context, file, error);
  return in_sync_with(readable, file, wanted, record);
}

std::int32_t keep_logs_in_file(const EngineIniContext& context) {
  return keep_logs_in_file_at(engine_ini_path(context));
}

std::int32_t keep_logs_in_file_at(const std::string& ini_path) {
  EngineIniFile file;
  std::string error;
  const bool readable = read_engine_ini_at(ini_path, file, error);
  return keep_logs_of(readable, file);
}

namespace {

// One pass of the reconcile over the file as it was read: the new text and the record as it
// stands once that text is in the file.
struct ReconcilePlan {
  std::string text;
  IniRecordState record;
  bool added_any = false;
  bool deletes = false;  // the file goes instead of being written
};

ReconcilePlan plan_reconcile(const EngineIniFile& file, const std::vector<IniEntry>& wanted,
                             const IniRecordState& record) {
  ReconcilePlan plan{file.text, record, false, false};
  std::string& text = plan.text;
  IniRecordState& next = plan.record;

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
  bool added_core_log = false;
  for (const std::string& section : sections) {
    std::vector<KeyValue> pairs;
    for (const IniEntry& entry : wanted) {
      if (equals_ignore_case(entry.section, section)) pairs.push_back({entry.key, entry.value});
    }
    SetValuesResult result = set_values(text, section, pairs);
    text = std::move(result.text);
    for (const KeyValue& pair : result.added) {
      plan.added_any = true;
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
    if (result.created_section && !contains_name(next.CreatedSections, section)) {
      next.CreatedSections.push_back(section);
    }
  }

  // A file the program created, or one that was missing, is deleted again once only white
  // space is left; otherwise it is written and is the program's own only if it was before.
  plan.deletes = (!file.exists || record.CreatedFile) && trim_ini_space(text).empty();
  if (text != file.text) {
    next.CreatedFile = !plan.deletes && (!file.exists || record.CreatedFile);
  }
  next.Added = std::move(kept);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (newly_added[i] && !contains_entry(next.Added, wanted[i])) next.Added.push_back(wanted[i]);
  }
  std::erase_if(next.CreatedSections,
                [&](const std::string& name) { return !has_section(text, name); });
  if (next.Added.empty()) {
    next = IniRecordState{};
  } else {
    next.IniPath = file.path;
    if (added_core_log) next.AppliedAtLocal = local_timestamp();
  }
  return plan;
}

// How often a reconcile redoes its edit on a file that another program keeps rewriting before
// it gives up until the next attempt.
constexpr int reconcile_attempts = 4;

}  // namespace

bool reconcile_lines(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                     IniRecord& record, std::string& error) {
  return reconcile_lines(context, wanted, record, error, nullptr);
}

bool reconcile_lines(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                     IniRecord& record, std::string& error, const RecordSaver& save_record) {
  settle_edit_in_flight(record);
  bool backed_up = false;
  for (int attempt = 0; attempt < reconcile_attempts; ++attempt) {
    EngineIniFile file;
    if (!read_engine_ini(context, file, error)) return false;
    ReconcilePlan plan = plan_reconcile(file, wanted, record);
    if (plan.text == file.text) {
      // Nothing to write; the record still drops what is gone from the file.
      static_cast<IniRecordState&>(record) = std::move(plan.record);
      return true;
    }
    if (file.exists) {
      if (is_read_only(file.path)) {
        // The attribute is the user's way of saying "hands off": it is never cleared here.
        error = plan.added_any
                    ? "Engine.ini is read-only. The app leaves it as it is; clear the read-only "
                      "attribute to let the app add its lines."
                    : "Engine.ini is read-only, so the app's lines cannot be changed. Clear the "
                      "read-only attribute, or edit the lines yourself.";
        return false;
      }
      // One backup for the call: a file another program changes meanwhile must not push the
      // player's older backups out of the kept ones, one per attempt.
      if (!backed_up && !make_backup(context, file.path, error)) return false;
      backed_up = true;
    }
    if (plan.deletes && !file.exists) {
      static_cast<IniRecordState&>(record) = std::move(plan.record);
      return true;
    }
    const std::string bytes =
        plan.deletes ? std::string() : encode_ini_text(plan.text, file.encoding);
    switch (edit_engine_ini(file, plan.deletes ? nullptr : &bytes, plan.record, record, save_record,
                            error)) {
      case IniEdit::Done: return true;
      case IniEdit::Failed: return false;
      case IniEdit::FileChanged: continue;  // another program's edit: redo ours on top of it
    }
  }
  error = "Engine.ini kept changing while the app edited it; it tries again shortly.";
  return false;
}

}  // namespace fernwalk
