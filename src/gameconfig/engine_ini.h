// Where the game's Engine.ini lives and how it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/files.h"
#include "foundation/ini_record.h"
#include "gameconfig/ini_document.h"

namespace fernwalk {

// Fixed at start-up.
struct EngineIniContext {
  // The game's "TheIsle/Saved/Config" folder; empty when the game's application-data folder
  // is unknown (then there is no Engine.ini path at all, never a relative one).
  std::string config_root;
  // The program's own folder for Engine.ini backups.
  std::string backup_folder;
};

// `game_app_data_folder` is the local application-data folder the game writes into (on Linux
// the one inside the game's Proton prefix, or the user's own data folder).
EngineIniContext make_engine_ini_context(const std::string& game_app_data_folder,
                                         const std::string& backup_folder);

// The Engine.ini in "WindowsClient" or else "Windows" under the config root, whichever folder
// exists first; the file itself need not exist. Empty when neither folder exists: the game has
// never been started for this user.
std::string engine_ini_path(const EngineIniContext& context);

struct EngineIniFile {
  std::string path;  // filled whenever a path was found
  bool exists = false;
  std::string text;
  IniEncoding encoding = IniEncoding::Plain;
  FileDigest digest;  // of the bytes read; exists false when there is no file
};

// The largest Engine.ini (and backup of one) Fernwalk reads. The game's own file holds a few
// kilobytes; a file beyond this is left as it is rather than held in memory several times over.
inline constexpr std::uint64_t engine_ini_limit_bytes = std::uint64_t{64} << 20;

// Reads a whole Engine.ini or backup of one (read_whole_file with the limit above): a read cut
// short is a failure here, because an edit or a restore built on part of a file would write the
// rest of it away.
WholeRead read_ini_file(const std::string& path, std::string& bytes);

FileDigest digest_of(std::string_view bytes);
// The digest of what is at `path` now: exists false when nothing is there; nullopt when it
// cannot be read whole.
std::optional<FileDigest> digest_of_file(const std::string& path);

// True when the state of the file is known (including that it does not exist); false with a
// message for the user otherwise.
bool read_engine_ini(const EngineIniContext& context, EngineIniFile& file, std::string& error);
// The same for a path already found by engine_ini_path (empty: no config folder).
bool read_engine_ini_at(const std::string& path, EngineIniFile& file, std::string& error);

}  // namespace fernwalk
