// The name of Fernwalk's own folder inside the user's local application-data folder. Windows
// names it as the product is spelled; Linux keeps to the lower-case names of ~/.local/share.
#pragma once

#include <string>

namespace fernwalk {

std::string data_folder_name();

}  // namespace fernwalk
