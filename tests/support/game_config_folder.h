// A real game configuration in a temporary folder: the game's application-data folder with
// TheIsle/Saved/Config/WindowsClient (optionally), and Fernwalk's own backup folder beside it.
// Paths the program builds itself are spelled here with join_path, so that they compare equal
// with the platform's own separator.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files.h"
#include "gameconfig/engine_ini.h"
#include "support/temp_folder.h"

namespace fernwalk::testing {

class GameConfigFolder {
 public:
  explicit GameConfigFolder(const char* subfolder = "WindowsClient") {
    app_data = temp / "AppData";
    context = make_engine_ini_context(app_data, temp / "data/backups");
    config_root = join_path(join_path(join_path(app_data, "TheIsle"), "Saved"), "Config");
    std::filesystem::create_directories(config_root);
    if (subfolder != nullptr) {
      const std::string folder = join_path(config_root, subfolder);
      std::filesystem::create_directories(folder);
      ini_path = join_path(folder, "Engine.ini");
    }
  }

  void write_ini(std::string_view bytes) const { write(ini_path, bytes); }
  std::string read_ini() const { return read(ini_path); }
  bool ini_exists() const { return std::filesystem::exists(ini_path); }
  // The read-only mark the program itself looks at: the owner's write permission on Linux, the
  // read-only attribute on Windows (the standard library maps one to the other).
  void set_read_only(bool read_only) const { set_read_only(ini_path, read_only); }
  static void set_read_only(const std::string& path, bool read_only) {
    using std::filesystem::perms;
    std::filesystem::permissions(
        path, perms::owner_write | perms::group_write | perms::others_write,
        read_only ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
  }

  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(context.backup_folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string backup(const std::string& name) const {
    return read(join_path(context.backup_folder, name));
  }

  static void write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  TempFolder temp;
  std::string app_data;
  std::string config_root;
  std::string ini_path;
  EngineIniContext context;
};

}  // namespace fernwalk::testing
