#include <cstdlib>

#include "shell/game_folders.h"

namespace fernwalk {

namespace {

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string game_app_data_folder() {
  GameFolderEnvironment environment;
  environment.home = environment_value("HOME");
  environment.xdg_data_home = environment_value("XDG_DATA_HOME");
  environment.steam_compat_data_path = environment_value("STEAM_COMPAT_DATA_PATH");
  return find_game_app_data_folder(environment);
}

}  // namespace fernwalk
