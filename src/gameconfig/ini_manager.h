// When Fernwalk's lines go into Engine.ini and when they come out again: kept in line with the
// logging settings while the program runs, never touched while the game runs (the game
// rewrites the file when it exits), paused for a minute after a failed attempt unless the file
// changes, and taken out at exit when the user wants them only while the program runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings.h"
#include "gameconfig/engine_ini.h"
#include "gameconfig/logging_lines.h"

namespace fernwalk {

// How long a failed attempt pauses the periodic synchronisation of an unchanged file, on the
// monotonic tick: setting the wall clock neither stretches nor cuts the pause.
inline constexpr std::uint64_t ini_retry_pause_ms = 60000;

// A text that changes whenever Engine.ini's path, size, read-only attribute or content
// changes. The content enters as its 64-bit FNV-1a hash. Compared only within one run.
std::string ini_fingerprint(const EngineIniContext& context);

// How long after a change of Engine.ini's stamp the file is read once more: a file system whose
// times are coarse (FAT keeps two seconds) can give a second write in the same moment the same
// stamp, and a read this long after the change sees whatever such a write left.
inline constexpr std::uint64_t ini_stamp_settle_ms = 3000;

// What the periodic steps need to know of Engine.ini, read from the disk only when the file's
// stamp, its path or its read-only attribute changed, once more when a change has settled, or
// when the wanted lines or the record changed. An idle program therefore costs a look at the
// file's stamp, however large the file.
struct EngineIniFacts {
  IniStatus status = IniStatus::NotApplied;
  bool in_sync = true;
  std::int32_t keep_logs = -1;
  std::string fingerprint;  // as ini_fingerprint gives it
};

class EngineIniLook {
 public:
  const EngineIniFacts& facts(const EngineIniContext& context, const std::vector<IniEntry>& wanted,
                              const IniRecord& record, std::uint64_t now_ms);

 private:
  bool known_ = false;
  std::string path_;
  FileStamp stamp_;
  bool read_only_ = false;
  std::uint64_t stamp_seen_ms_ = 0;  // when the stamp was first seen as it is now
  bool settled_ = false;             // read again once the change was old enough
  std::vector<IniEntry> wanted_;
  IniRecordState record_;
  EngineIniFacts facts_;
};

// One for the process. Every call is made with state_lock held (the wrappers that save the
// settings take it themselves; the lock is recursive).
class IniManager {
 public:
  IniManager(EngineIniContext context, Settings& settings, SettingsFile& settings_file,
             std::recursive_mutex& state_lock);

  const EngineIniContext& context() const { return context_; }
  // The game's folder was found after start-up: Engine.ini is looked for there from now on.
  void set_context(EngineIniContext context) { context_ = std::move(context); }

  // True when a reconcile was attempted, so the record may have changed and the settings
  // should be saved. `now_ms` is tick_ms, passed in so that the pause can be tested.
  bool sync_logging_lines(bool game_running, std::uint64_t now_ms);
  bool sync_logging_lines(bool game_running);

  // True when the program's lines are out of the file or nothing had to be done; false when
  // they stay in the file.
  bool cleanup_at_exit(bool game_running);

  // The tracker's periodic step: synchronise, save the settings after an attempt, and log a
  // new error ("Engine.ini: ...") or the new status ("Engine.ini now ...").
  void periodic_sync(bool game_running, std::uint64_t now_ms);

  // After the user changed a logging setting: an immediate attempt whatever the pause says,
  // then the settings are saved.
  void sync_after_user_change(bool game_running);

  // MaxLogFilesOnDisk as the file says now (keep_logs_in_file), for a caller that asks at every
  // pass; read from the disk only as EngineIniLook says.
  std::int32_t keep_logs_in_file(std::uint64_t now_ms);

  // Saves the settings, the record with them; what an edit of Engine.ini announces itself with.
  bool save_record();

  IniStatus status = IniStatus::NotApplied;
  bool waitingForGameToClose = false;
  std::string error;  // the last failed attempt's message; empty after success
  bool lastAttemptFailed = false;
  std::string failedFingerprint;
  std::uint64_t failedAtMs = 0;  // tick_ms of the last failed attempt

 private:
  const EngineIniFacts& look(std::uint64_t now_ms);

  EngineIniContext context_;
  EngineIniLook look_;
  Settings& settings_;
  SettingsFile& settings_file_;
  std::recursive_mutex& state_lock_;
};

}  // namespace fernwalk
