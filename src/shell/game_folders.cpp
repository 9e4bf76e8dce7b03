#include "shell/game_folders.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "foundation/files.h"
#include "gameconfig/ini_document.h"

namespace fernwalk {

namespace {

// libraryfolders.vdf is a few kilobytes; anything far larger is not Steam's file.
constexpr std::uint64_t max_library_file_bytes = 1048576;

std::filesystem::path to_fs_path(const std::string& path) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

std::string from_fs_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

bool is_absolute(const std::string& path) {
  return !path.empty() && to_fs_path(path).is_absolute();
}

std::string join_all(std::string folder, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) folder = join_path(folder, name);
  return folder;
}

// A prefix's "AppData/Local", as Proton lays it out for the Windows user "steamuser".
std::string prefix_local_app_data(const std::string& compat_data_folder) {
  return join_all(compat_data_folder, {"pfx", "drive_c", "users", "steamuser", "AppData", "Local"});
}

// The folders inside `folder`, links to folders included, ordered by number for Steam's
// numeric app ids (shorter names first, then by bytes), so the choice never depends on the
// order the file system lists them in.
std::vector<std::string> subfolder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entry(to_fs_path(folder), error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::error_code kind_error;
    if (entry->is_directory(kind_error)) names.push_back(from_fs_path(entry->path().filename()));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

// The Steam folders to search, each once however many links lead to it, in the order found.
class SteamLibraries {
 public:
  void add(const std::string& folder) {
    if (!is_absolute(folder) || !is_directory(folder)) return;
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(to_fs_path(folder), error);
    const std::string key = error ? folder : from_fs_path(real);
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return;
    seen_.push_back(key);
    folders_.push_back(folder);
  }

  // A Steam root is a library itself and lists the others.
  void add_root(const std::string& root) {
    const std::size_t before = folders_.size();
    add(root);
    if (folders_.size() == before) return;
    std::string text;
    std::uint64_t size = 0;
    const std::string list = join_all(root, {"steamapps", "libraryfolders.vdf"});
    if (!read_file_range(list, 0, max_library_file_bytes, text, size)) return;
    for (const std::string& library : steam_library_paths(text)) add(library);
  }

  const std::vector<std::string>& folders() const { return folders_; }

 private:
  std::vector<std::string> seen_;
  std::vector<std::string> folders_;
};

// ---- libraryfolders.vdf: Valve's KeyValues text ----------------------------------------------

enum class VdfTokenKind { Text, Open, Close };

struct VdfToken {
  VdfTokenKind kind = VdfTokenKind::Text;
  std::string text;
};

class VdfTokenizer {
 public:
  explicit VdfTokenizer(std::string_view text) : text_(text) {}

  // False at the end of the text or at an unterminated quoted string.
  bool next(VdfToken& token) {
    for (;;) {
      skip_blanks_and_comments();
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      token.text.clear();
      if (c == '{' || c == '}') {
        ++at_;
        token.kind = c == '{' ? VdfTokenKind::Open : VdfTokenKind::Close;
        return true;
      }
      token.kind = VdfTokenKind::Text;
      if (c == '"') return quoted(token.text);
      bare(token.text);
      // A platform condition such as [$WIN32] belongs to the pair before it; it is neither a
      // key nor a value.
      if (token.text.front() != '[') return true;
    }
  }

 private:
  void skip_blanks_and_comments() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        ++at_;
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  bool quoted(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\' && at_ < text_.size()) {
        const char escaped = text_[at_++];
        switch (escaped) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          default:
            out += '\\';
            out += escaped;
            break;
        }
        continue;
      }
      out += c;
    }
    return false;
  }

  void bare(std::string& out) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '"' ||
          c == '{' || c == '}') {
        break;
      }
      out += c;
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> steam_library_paths(std::string_view vdf_text) {
  std::vector<std::string> paths;
  VdfTokenizer tokens(vdf_text);
  VdfToken token;
  int depth = 0;
  bool have_key = false;
  std::string key;
  while (tokens.next(token)) {
    switch (token.kind) {
      case VdfTokenKind::Open:
        ++depth;
        have_key = false;
        break;
      case VdfTokenKind::Close:
        if (depth > 0) --depth;
        have_key = false;
        break;
      case VdfTokenKind::Text:
        if (!have_key) {
          key = std::move(token.text);
          have_key = true;
          break;
        }
        // Today's form: "libraryfolders" { "0" { "path" "..." } }; the older form listed
        // the paths directly under numbered keys: "LibraryFolders" { "1" "..." }.
        if ((depth >= 1 && equals_ignore_case(key, "path")) || (depth == 1 && all_digits(key))) {
          paths.push_back(token.text);
        }
        have_key = false;
        break;
    }
  }
  return paths;
}

bool holds_game_data(const std::string& game_app_data) {
  return !game_app_data.empty() && is_directory(join_path(game_app_data, "TheIsle"));
}

std::string find_game_app_data_folder(const GameFolderEnvironment& environment) {
  return GameFolderSearch(environment).find();
}

GameFolderSearch::GameFolderSearch(GameFolderEnvironment environment)
    : environment_(std::move(environment)) {}

std::string GameFolderSearch::find() {
  ++scans_;
  const std::string home = is_absolute(environment_.home) ? environment_.home : std::string();
  const std::string xdg_data_home =
      is_absolute(environment_.xdg_data_home) ? environment_.xdg_data_home : std::string();
  const std::string data_home =
      !xdg_data_home.empty() ? xdg_data_home
                             : (home.empty() ? std::string() : join_all(home, {".local", "share"}));

  std::vector<std::string> roots;
  if (!home.empty()) {
    roots.push_back(join_all(home, {".steam", "steam"}));
    roots.push_back(join_all(home, {".steam", "root"}));
  }
  // Steam's own installer follows XDG_DATA_HOME; ~/.local/share/Steam is searched as well in
  // case Steam was installed before the variable was set.
  if (!data_home.empty()) roots.push_back(join_path(data_home, "Steam"));
  if (!home.empty()) {
    roots.push_back(join_all(home, {".local", "share", "Steam"}));
    const std::string flatpak = join_all(home, {".var", "app", "com.valvesoftware.Steam"});
    roots.push_back(join_all(flatpak, {".local", "share", "Steam"}));
    roots.push_back(join_all(flatpak, {"data", "Steam"}));
    roots.push_back(join_all(home, {"snap", "steam", "common", ".local", "share", "Steam"}));
  }
  SteamLibraries libraries;
  library_lists_.clear();
  for (const std::string& root : roots) {
    libraries.add_root(root);
    library_lists_.push_back(join_all(root, {"steamapps", "libraryfolders.vdf"}));
  }

  // Steam names the prefix itself when it starts the game (or a tool beside it); then The
  // Isle's own prefix in any library; then any other, for a game added to Steam by hand.
  prefixes_.clear();
  if (is_absolute(environment_.steam_compat_data_path)) {
    prefixes_.push_back(prefix_local_app_data(environment_.steam_compat_data_path));
  }
  compat_data_.clear();
  for (const std::string& library : libraries.folders()) {
    compat_data_.push_back(join_all(library, {"steamapps", "compatdata"}));
    prefixes_.push_back(
        prefix_local_app_data(join_path(compat_data_.back(), the_isle_steam_app_id)));
  }
  for (const std::string& compat_data : compat_data_) {
    for (const std::string& id : subfolder_names(compat_data)) {
      if (id != the_isle_steam_app_id)
        prefixes_.push_back(prefix_local_app_data(join_path(compat_data, id)));
    }
  }
  marks_ = change_marks();
  for (const std::string& local : prefixes_) {
    if (holds_game_data(local)) return local;
  }
  return data_home;
}

std::string GameFolderSearch::find_again() {
  if (change_marks() != marks_) {
    const std::string found = find();
    return std::find(prefixes_.begin(), prefixes_.end(), found) != prefixes_.end() ? found
                                                                                   : std::string();
  }
  for (const std::string& local : prefixes_) {
    if (holds_game_data(local)) return local;
  }
  return {};
}

std::string GameFolderSearch::change_marks() const {
  std::string marks;
  for (const std::vector<std::string>* paths : {&library_lists_, &compat_data_}) {
    for (const std::string& path : *paths) {
      std::error_code error;
      const auto changed = std::filesystem::last_write_time(to_fs_path(path), error);
      marks += error ? std::string("-") : std::to_string(changed.time_since_epoch().count());
      marks += ' ';
    }
  }
  return marks;
}

}  // namespace fernwalk
