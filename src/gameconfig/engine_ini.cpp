#include "gameconfig/engine_ini.h"

#include <cstdint>

#include "foundation/files.h"

namespace fernwalk {

EngineIniContext make_engine_ini_context(const std::string& game_app_data_folder,
                                         const std::string& backup_folder) {
  EngineIniContext context;
  if (!game_app_data_folder.empty()) {
    context.config_root =
        join_path(join_path(join_path(game_app_data_folder, "TheIsle"), "Saved"), "Config");
  }
  context.backup_folder = backup_folder;
  return context;
}

std::string engine_ini_path(const EngineIniContext& context) {
  if (context.config_root.empty()) return {};
  for (const char* subfolder : {"WindowsClient", "Windows"}) {
    const std::string folder = join_path(context.config_root, subfolder);
    if (is_directory(folder)) return join_path(folder, "Engine.ini");
  }
  return {};
}

bool read_whole_file(const std::string& path, std::string& bytes) {
  std::uint64_t size = 0;
  return read_file_range(path, 0, std::uint64_t{1} << 62, bytes, size) && bytes.size() == size;
}

bool read_engine_ini(const EngineIniContext& context, EngineIniFile& file, std::string& error) {
  return read_engine_ini_at(engine_ini_path(context), file, error);
}

bool read_engine_ini_at(const std::string& path, EngineIniFile& file, std::string& error) {
  file = EngineIniFile{};
  file.path = path;
  if (file.path.empty()) {
    error = "The game's config folder was not found. Start the game once first.";
    return false;
  }
  file.exists = is_file(file.path);
  if (!file.exists) return true;
  std::string bytes;
  if (!read_whole_file(file.path, bytes)) {
    error = "Engine.ini could not be read.";
    return false;
  }
  file.text = decode_ini_bytes(bytes, file.encoding);
  return true;
}

}  // namespace fernwalk
