/*
 * Keeps Engine.ini in step with the logging settings without reading it at each periodic pass. A
 * look compares the file's stamp and the inputs with those of the last read and reuses the earlier
 * facts while nothing differs. Synchronising first settles an interrupted edit, then uses those
 * facts to decide whether to wait for the game, pause after a failure or reconcile. The manager's
 * state and the settings are shared under one recursive lock, so a wrapper that holds it can call
 * the inner steps.
 */
#include "gameconfig/ini_manager.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "foundation/clock.h"
#include "foundation/diagnostic_log.h"
#include "foundation/files.h"

namespace fernwalk {

namespace {

// The parts are joined as path, size, "ro" or "rw", and hash, so a 120-byte writable file gives
// "path|120|rw|hash". An absent file gives "path|missing", so its creation changes the text too.
std::string fingerprint_of(const std::string& path, bool exists, const FileDigest& digest,
                           bool read_only) {
  if (path.empty() || !exists) return path + "|missing";
  return path + "|" + std::to_string(digest.size) + "|" + (read_only ? "ro" : "rw") + "|" +
         std::to_string(digest.hash);
}

}  // namespace

std::string ini_fingerprint(const EngineIniContext& context) {
  const std::string path = engine_ini_path(context);
  EngineIniFile file;
  std::string error;
  read_engine_ini_at(path, file, error);
  return fingerprint_of(path, file.exists, file.digest, is_read_only(path));
}

const EngineIniFacts& EngineIniLook::facts(const EngineIniContext& context,
                                           const std::vector<IniEntry>& wanted,
                                           const IniRecord& record, std::uint64_t now_ms) {
  const std::string path = engine_ini_path(context);
  // The stamp is taken before the read: a write landing between the two changes the stamp
  // again, so the next look reads once more rather than keeping a stale answer.
  const FileStamp stamp = path.empty() ? FileStamp{} : file_stamp(path);
  const bool read_only = !path.empty() && is_read_only(path);
  const bool changed = !known_ || path != path_ || stamp != stamp_ || read_only != read_only_;
  if (changed) stamp_seen_ms_ = now_ms;
  // With a change first seen at 10000, looks up to 12999 reuse the facts and the first one from
  // 13000 reads again. The first comparison keeps the unsigned subtraction from wrapping when
  // now_ms is the smaller.
  const bool settling = !changed && !settled_ && now_ms >= stamp_seen_ms_ &&
                        now_ms - stamp_seen_ms_ >= ini_stamp_settle_ms;
  // An edit in flight is settled by the caller before it looks; should one remain (the file
  // could not be read), nothing is kept for it.
  const bool inputs_changed = wanted != wanted_ ||
                              static_cast<const IniRecordState&>(record) != record_ ||
                              record.InFlight.has_value();
  if (!changed && !settling && !inputs_changed) return facts_;

  EngineIniFile file;
  std::string error;
  const bool readable = read_engine_ini_at(path, file, error);
  facts_.status = ini_status_of(readable, file);
  facts_.in_sync = in_sync_with(readable, file, wanted, record);
  facts_.keep_logs = keep_logs_of(readable, file);
  facts_.fingerprint = fingerprint_of(path, file.exists, file.digest, read_only);
  known_ = true;
  path_ = path;
  stamp_ = stamp;
  read_only_ = read_only;
  // A read caused only by new inputs leaves settled_ alone, so the later settling read still takes
  // place.
  if (changed) settled_ = false;
  if (settling) settled_ = true;
  wanted_ = wanted;
  record_ = record;
  return facts_;
}

IniManager::IniManager(EngineIniContext context, Settings& settings, SettingsFile& settings_file,
                       std::recursive_mutex& state_lock)
    : context_(std::move(context)),
      settings_(settings),
      settings_file_(settings_file),
      state_lock_(state_lock) {}

bool IniManager::sync_logging_lines(bool game_running) {
  return sync_logging_lines(game_running, tick_ms());
}

// The live record is passed in, so a reconcile that alters it makes the next look read again. The
// reference points into look_, and a later look may overwrite what it shows.
const EngineIniFacts& IniManager::look(std::uint64_t now_ms) {
  return look_.facts(context_, wanted_entries(settings_), settings_.Ini, now_ms);
}

bool IniManager::save_record() { return save_settings(settings_file_, settings_); }

bool IniManager::sync_logging_lines(bool game_running, std::uint64_t now_ms) {
  // A run killed in the middle of an edit left it announced; what the file holds now decides it.
  const bool settled = settle_edit_in_flight(settings_.Ini);
  status = look(now_ms).status;
  if (status == IniStatus::NoConfigFolder) {
    waitingForGameToClose = false;
    return settled;
  }
  const bool in_sync = look(now_ms).in_sync;
  if (game_running) {
    // While the game runs the file is left alone; the flag only tells that an edit is due once it
    // closes.
    waitingForGameToClose = !in_sync;
    return settled;
  }
  waitingForGameToClose = false;
  if (in_sync) {
    error.clear();
    lastAttemptFailed = false;
    return settled;
  }
  // After a failure at 100000, an unchanged file is left until 160000. A different fingerprint
  // ends the pause early, for instance when the read-only attribute is cleared.
  if (lastAttemptFailed) {
    const bool paused = now_ms >= failedAtMs && now_ms - failedAtMs < ini_retry_pause_ms;
    if (paused && look(now_ms).fingerprint == failedFingerprint) return settled;
  }
  std::string message;
  const bool reconciled = reconcile_lines(context_, wanted_entries(settings_), settings_.Ini,
                                          message, [this] { return save_record(); });
  status = look(now_ms).status;
  if (reconciled) {
    error.clear();
    lastAttemptFailed = false;
  } else {
    error = message;
    lastAttemptFailed = true;
    // Taken after the attempt, so the pause is measured against the file as the failure left it.
    failedFingerprint = look(now_ms).fingerprint;
    failedAtMs = now_ms;
  }
  return true;
}

bool IniManager::cleanup_at_exit(bool game_running) {
  if (!settings_.LoggingModeOnlyWhileAppRuns) return true;
  settle_edit_in_flight(settings_.Ini);
  // A note still in flight means the file could not be read to settle it, so lines may be in there
  // even though the record lists none.
  if (settings_.Ini.Added.empty() && !settings_.Ini.InFlight) return true;
  if (game_running) return false;
  std::string message;
  // With nothing wanted, each recorded line is due for removal.
  const bool reconciled =
      reconcile_lines(context_, {}, settings_.Ini, message, [this] { return save_record(); });
  if (!reconciled) error = message;
  return reconciled;
}

void IniManager::periodic_sync(bool game_running, std::uint64_t now_ms) {
  std::lock_guard lock(state_lock_);
  // Copied before the sync can replace it, so a failure that repeats with the same message after
  // each pause is logged once.
  const std::string previous_error = error;
  if (!sync_logging_lines(game_running, now_ms)) return;
  save_settings(settings_file_, settings_);
  if (!error.empty() && error != previous_error) write_log("Engine.ini: " + error);
  if (error.empty()) write_log(std::string("Engine.ini now ") + ini_status_name(status));
}

void IniManager::sync_after_user_change(bool game_running) {
  std::lock_guard lock(state_lock_);
  // Clearing this flag is what lifts the pause.
  lastAttemptFailed = false;
  sync_logging_lines(game_running);
  // Saved whatever the sync returns, because the user's own change has to be kept even when
  // Engine.ini needed no edit.
  save_settings(settings_file_, settings_);
}

// Takes the lock because a look may rewrite the facts that the periodic step uses as well.
std::int32_t IniManager::keep_logs_in_file(std::uint64_t now_ms) {
  std::lock_guard lock(state_lock_);
  return look(now_ms).keep_logs;
}

}  // namespace fernwalk
