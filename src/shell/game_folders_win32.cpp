#include "foundation/files.h"
#include "shell/game_folders.h"

namespace fernwalk {

// On Windows the game writes into the user's own local application data.
GameFolderLookup look_up_game_folder() { return {local_app_data_folder(), {}}; }

}  // namespace fernwalk
