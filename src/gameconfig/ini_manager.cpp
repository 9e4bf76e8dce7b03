/*
 * Decides when Engine.ini is brought in line with the logging settings and remembers how the last
 * attempt went. A pass refreshes the status, compares the wanted lines with the file and the
 * record, and calls reconcile_lines only if they differ, the game is closed and no retry pause
 * applies. periodic_sync and sync_after_user_change put the lock and the saving of settings around
 * that pass; callers of the other methods do both themselves.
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

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    // Unsigned multiplication wraps modulo 2^64, which the hash relies on.
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

std::string ini_fingerprint(const EngineIniContext& context) {
  const std::string path = engine_ini_path(context);
  if (path.empty() || !is_file(path)) return path + "|missing";
  std::string bytes;
  read_file(path, bytes);
  return path + "|" + std::to_string(bytes.size()) + "|" + (is_read_only(path) ? "ro" : "rw") +
         "|" + std::to_string(fnv1a_64(bytes));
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

bool IniManager::sync_logging_lines(bool game_running, std::uint64_t now_ms) {
  status = engine_ini_status(context_);
  if (status == IniStatus::NoConfigFolder) {
    waitingForGameToClose = false;
    return false;
  }
  const std::vector<IniEntry> wanted = wanted_entries(settings_);
  const bool in_sync = lines_in_sync(context_, wanted, settings_.Ini);
  if (game_running) {
    waitingForGameToClose = !in_sync;
    return false;
  }
  waitingForGameToClose = false;
  if (in_sync) {
    error.clear();
    lastAttemptFailed = false;
    return false;
  }
  if (lastAttemptFailed) {
    // The first comparison prevents the unsigned subtraction from wrapping if the tick is below
    // the stored one. A failure at 100000 pauses up to 159999; the file is read for its
    // fingerprint only during that time.
    const bool paused = now_ms >= failedAtMs && now_ms - failedAtMs < ini_retry_pause_ms;
    if (paused && ini_fingerprint(context_) == failedFingerprint) return false;
  }
  std::string message;
  const bool reconciled = reconcile_lines(context_, wanted, settings_.Ini, message);
  status = engine_ini_status(context_);
  if (reconciled) {
    error.clear();
    lastAttemptFailed = false;
  } else {
    error = message;
    lastAttemptFailed = true;
    // Taken after the attempt, so that later passes compare against the state the attempt left
    // behind.
    failedFingerprint = ini_fingerprint(context_);
    failedAtMs = now_ms;
  }
  return true;
}

bool IniManager::cleanup_at_exit(bool game_running) {
  if (!settings_.LoggingModeOnlyWhileAppRuns) return true;
  if (settings_.Ini.Added.empty()) return true;
  if (game_running) return false;
  std::string message;
  // An empty wanted list makes each recorded line surplus, so the reconcile takes out those whose
  // values are unchanged.
  const bool reconciled = reconcile_lines(context_, {}, settings_.Ini, message);
  if (!reconciled) error = message;
  return reconciled;
}

void IniManager::periodic_sync(bool game_running, std::uint64_t now_ms) {
  std::lock_guard lock(state_lock_);
  // Kept so that a retry failing with the same message is not logged again.
  const std::string previous_error = error;
  if (!sync_logging_lines(game_running, now_ms)) return;
  save_settings(settings_file_, settings_);
  if (!error.empty() && error != previous_error) write_log("Engine.ini: " + error);
  if (error.empty()) write_log(std::string("Engine.ini now ") + ini_status_name(status));
}

void IniManager::sync_after_user_change(bool game_running) {
  std::lock_guard lock(state_lock_);
  // Clearing the flag skips the retry pause. The settings are saved below even if no reconcile
  // ran, because the user's change itself has to be stored.
  lastAttemptFailed = false;
  sync_logging_lines(game_running);
  save_settings(settings_file_, settings_);
}

}  // namespace fernwalk
