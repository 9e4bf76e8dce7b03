/*
 * Carries out one write or deletion of Engine.ini together with the record of the program's lines,
 * and after an interrupted run works out which record fits the file. The edit puts the new record
 * and a note in place, saves them, then touches the file; the note holds the digests before and
 * after plus the earlier record. Settling later compares the file's digest with those two.
 */
#include "gameconfig/ini_edit.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/ascii_case.h"
#include "foundation/files.h"

namespace fernwalk {

namespace {

// Everything either record names: lines the edit may or may not have added are kept, so that
// they still come out when logging is turned off.
IniRecordState both(IniRecordState earlier, const IniRecordState& later) {
  // Entries are matched by same_entry, so with A in the earlier record and A and B in the later
  // one, the result holds A and B once each.
  for (const IniEntry& entry : later.Added) {
    const bool known = std::any_of(earlier.Added.begin(), earlier.Added.end(),
                                   [&](const IniEntry& e) { return same_entry(e, entry); });
    if (!known) earlier.Added.push_back(entry);
  }
  for (const std::string& section : later.CreatedSections) {
    const bool known =
        std::any_of(earlier.CreatedSections.begin(), earlier.CreatedSections.end(),
                    [&](const std::string& s) { return equals_ignore_case(s, section); });
    if (!known) earlier.CreatedSections.push_back(section);
  }
  earlier.CreatedFile = earlier.CreatedFile || later.CreatedFile;
  if (!later.IniPath.empty()) earlier.IniPath = later.IniPath;
  if (!later.AppliedAtLocal.empty()) earlier.AppliedAtLocal = later.AppliedAtLocal;
  // Sections, path and time mean nothing without an added line, so an empty list clears the whole
  // record.
  if (earlier.Added.empty()) earlier = IniRecordState{};
  return earlier;
}

}  // namespace

IniEdit edit_engine_ini(const EngineIniFile& read, const std::string* new_bytes,
                        const IniRecordState& next, IniRecord& record,
                        const RecordSaver& save_record, std::string& error) {
  const IniRecordState previous = record;
  static_cast<IniRecordState&>(record) = next;
  record.InFlight = IniEditInFlight{read.path, read.digest,
                                    new_bytes ? digest_of(*new_bytes) : FileDigest{}, previous};
  // Only the record in memory is put back. A copy already saved may still carry the note, which
  // settles to `previous` while the file keeps the digest it was read with.
  const auto give_up = [&](IniEdit outcome) {
    record = IniRecord{};
    static_cast<IniRecordState&>(record) = previous;
    return outcome;
  };
  if (save_record && !save_record()) {
    error = "Fernwalk could not save its settings, so it leaves Engine.ini as it is.";
    return give_up(IniEdit::Failed);
  }

  // Asked once the new content is ready, right before it replaces the file.
  const auto still_as_read = [&] {
    // A digest that cannot be taken counts as a change, so the edit is given up.
    const std::optional<FileDigest> now = digest_of_file(read.path);
    return now && *now == read.digest;
  };
  if (new_bytes == nullptr) {
    if (!still_as_read()) return give_up(IniEdit::FileChanged);
    if (!remove_file(read.path)) {
      error = "Engine.ini could not be deleted.";
      return give_up(IniEdit::Failed);
    }
  } else {
    switch (write_file_atomic_if(read.path, *new_bytes, still_as_read, error)) {
      case AtomicWrite::Written: break;
      case AtomicWrite::TargetChanged: return give_up(IniEdit::FileChanged);
      case AtomicWrite::Failed: return give_up(IniEdit::Failed);
    }
  }
  record.InFlight.reset();
  return IniEdit::Done;
}

bool settle_edit_in_flight(IniRecord& record) {
  if (!record.InFlight) return false;
  const std::optional<FileDigest> now = digest_of_file(record.InFlight->path);
  if (!now) return false;
  // The note is moved out first because reset() destroys it, and `previous` is still needed below.
  IniEditInFlight edit = std::move(*record.InFlight);
  record.InFlight.reset();
  if (*now == edit.after) return true;  // the edit landed: the record proper is right
  IniRecordState& state = record;
  state = *now == edit.before ? std::move(edit.previous) : both(std::move(edit.previous), state);
  return true;
}

}  // namespace fernwalk
