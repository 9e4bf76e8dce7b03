/*
 * Locates the game's Engine.ini, reads it whole and fingerprints it. A context yields a path, the
 * path yields raw bytes, and those bytes yield both a digest and decoded text. No state is kept
 * between calls, and nothing here writes to the disk.
 */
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

WholeRead read_ini_file(const std::string& path, std::string& bytes) {
  return read_whole_file(path, engine_ini_limit_bytes, bytes);
}

FileDigest digest_of(std::string_view bytes) {
  // FNV-1a, 64 bits: enough to tell one state of a file from another, never a secret.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    // The cast stops sign extension: where char is signed, byte FFh would otherwise widen to 64
    // set bits and give another hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // Empty input still gives exists true with size 0, so an empty file never equals a missing one.
  return FileDigest{true, bytes.size(), hash};
}

std::optional<FileDigest> digest_of_file(const std::string& path) {
  std::string bytes;
  switch (read_ini_file(path, bytes)) {
    case WholeRead::Read: return digest_of(bytes);
    case WholeRead::Missing: return FileDigest{};
    // Too large, not regular and failed all end here, so an unreadable file is not mistaken for an
    // absent one.
    default: return std::nullopt;
  }
}

bool read_engine_ini(const EngineIniContext& context, EngineIniFile& file, std::string& error) {
  return read_engine_ini_at(engine_ini_path(context), file, error);
}

bool read_engine_ini_at(const std::string& path, EngineIniFile& file, std::string& error) {
  // Clears what an earlier read left in a reused object, since the early returns below fill only
  // some fields.
  file = EngineIniFile{};
  file.path = path;
  if (file.path.empty()) {
    error = "The game's config folder was not found. Start the game once first.";
    return false;
  }
  file.exists = is_file(file.path);
  if (!file.exists) return true;
  std::string bytes;
  switch (read_ini_file(file.path, bytes)) {
    case WholeRead::Read: break;
    case WholeRead::Missing:  // removed since the look above
      file.exists = false;
      return true;
    case WholeRead::NotRegular:
      error = "Engine.ini is not a regular file, so the app leaves it as it is.";
      return false;
    case WholeRead::TooLarge:
      error = "Engine.ini is larger than 64 MiB, so the app leaves it as it is.";
      return false;
    case WholeRead::Failed: error = "Engine.ini could not be read."; return false;
  }
  // Taken from the raw bytes, byte-order mark included, so it compares directly with
  // digest_of_file; decoding can replace invalid sequences.
  file.digest = digest_of(bytes);
  file.text = decode_ini_bytes(bytes, file.encoding);
  return true;
}

}  // namespace fernwalk
