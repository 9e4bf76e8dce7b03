// Whole-file reads and writes for test set-up and checks (std::ifstream/ofstream, no Fernwalk
// code involved, so a fault in the file layer cannot hide itself).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fernwalk::testing {

// The file's bytes; empty when it cannot be read.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Creates the file's folders as needed and writes the bytes, replacing the file.
inline void put_file(const std::string& path, const std::string& bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace fernwalk::testing
