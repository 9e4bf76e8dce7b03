// Where the game's Engine.ini lives and how it is read.
#pragma once

#include <string>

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
};

// Reads the whole file, or fails: a read cut short (an input/output error, a file changing
// size meanwhile) is a failure here, because an edit or a restore built on part of a file would
// write the rest of it away.
bool read_whole_file(const std::string& path, std::string& bytes);

// True when the state of the file is known (including that it does not exist); false with a
// message for the user otherwise.
bool read_engine_ini(const EngineIniContext& context, EngineIniFile& file, std::string& error);
// The same for a path already found by engine_ini_path (empty: no config folder).
bool read_engine_ini_at(const std::string& path, EngineIniFile& file, std::string& error);

}  // namespace fernwalk
