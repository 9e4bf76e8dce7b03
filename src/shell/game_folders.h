// Where the game keeps its files. On Windows that is the user's own local application-data
// folder. On Linux the game runs through Proton, so its "AppData/Local" lies inside the Proton
// prefix Steam made for it; Fernwalk finds that prefix by itself, so a player never has to type
// a path.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

// The parts of the environment the search reads. Relative values count as unset.
struct GameFolderEnvironment {
  std::string home;                    // HOME
  std::string xdg_data_home;           // XDG_DATA_HOME
  std::string steam_compat_data_path;  // STEAM_COMPAT_DATA_PATH, set by Steam for a Proton game
};

// The Isle's Steam app id: its Proton prefix is steamapps/compatdata/376210.
inline constexpr std::string_view the_isle_steam_app_id = "376210";

// The Proton prefix's "AppData/Local" that holds a "TheIsle" folder: the one named by
// STEAM_COMPAT_DATA_PATH first; then The Isle's own prefix in any Steam library; then any other
// prefix, libraries in search order and prefixes in numeric order. The Steam roots searched are
// ~/.steam/steam, ~/.steam/root, $XDG_DATA_HOME/Steam, ~/.local/share/Steam, Flatpak's and
// Snap's Steam folders, and every library their steamapps/libraryfolders.vdf lists. When none
// holds the game's folder: the user's data folder ($XDG_DATA_HOME, else ~/.local/share), which
// is also what sandboxes and tests use; empty when even that is unknown.
std::string find_game_app_data_folder(const GameFolderEnvironment& environment);

// The search above, kept for looking again while the game's folder does not exist yet (the
// game's first run, a new Steam library): looking again costs a few file-system checks, and the
// Steam libraries are scanned again only when a library list or a prefix folder changed since
// the last scan (a new library, a new prefix).
class GameFolderSearch {
 public:
  explicit GameFolderSearch(GameFolderEnvironment environment);

  // The folder find_game_app_data_folder chooses, with a full scan.
  std::string find();
  // A Proton prefix's folder that holds the game's folder now; empty while none does.
  std::string find_again();

  // How many full scans of the Steam libraries were made.
  int scans() const { return scans_; }

 private:
  // When the library lists and prefix folders last changed, as one text.
  std::string change_marks() const;

  GameFolderEnvironment environment_;
  std::vector<std::string> library_lists_;  // every root's libraryfolders.vdf
  std::vector<std::string> compat_data_;    // every library's steamapps/compatdata
  std::vector<std::string> prefixes_;       // every prefix's AppData/Local, in search order
  std::string marks_;
  int scans_ = 0;
};

// The library folders a libraryfolders.vdf text lists, in file order: every "path" value, and
// the numbered values of the older form ("1" "/mnt/games/SteamLibrary"). The text is only read,
// never trusted beyond that; a damaged file gives what could be read before the damage.
std::vector<std::string> steam_library_paths(std::string_view vdf_text);

// The game's local application-data folder for this user on this system (Windows: the user's
// own; Linux: found as above from the real environment), and how to look for it again while
// it holds no game data yet: `look_again` gives the folder once one holds it, else empty; it is
// empty itself where the folder never moves (Windows).
struct GameFolderLookup {
  std::string folder;
  std::function<std::string()> look_again;
};
GameFolderLookup look_up_game_folder();

// True when `game_app_data` holds the game's own folder ("TheIsle").
bool holds_game_data(const std::string& game_app_data);

}  // namespace fernwalk
