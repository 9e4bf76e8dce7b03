// A fresh folder under the system's temporary folder, removed with everything in it when the
// test is done. Tests use real files, so every test gets its own.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fernwalk::testing {

class TempFolder {
 public:
  TempFolder() : TempFolder(std::filesystem::path{}) {}
  // Under `base` when given (for example a memory file system), else the temporary folder.
  explicit TempFolder(std::filesystem::path base) {
    std::error_code error;
    if (base.empty()) base = std::filesystem::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("fernwalk-test-" + std::to_string(random()));
      // create_directory is false when the name is taken, so two tests never share a folder.
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }
  // A path inside the folder ("/" is a separator on every platform).
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace fernwalk::testing
