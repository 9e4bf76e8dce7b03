/*
 * Builds the search from three environment variables, scans once for the first folder, and returns
 * a callback that looks again with the same search object.
 */
#include <cstdlib>
#include <memory>
#include <utility>

#include "shell/game_folders.h"

namespace fernwalk {

namespace {

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives a null pointer, which std::string must not be built from.
  return value == nullptr ? std::string() : std::string(value);
}

GameFolderEnvironment system_environment() {
  GameFolderEnvironment environment;
  environment.home = environment_value("HOME");
  environment.xdg_data_home = environment_value("XDG_DATA_HOME");
  environment.steam_compat_data_path = environment_value("STEAM_COMPAT_DATA_PATH");
  return environment;
}

}  // namespace

GameFolderLookup look_up_game_folder() {
  auto search = std::make_shared<GameFolderSearch>(system_environment());
  std::string folder = search->find();
  // The callback shares ownership of the search, keeping its marks and prefix list alive after
  // this function returns.
  return {std::move(folder), [search] { return search->find_again(); }};
}

}  // namespace fernwalk
