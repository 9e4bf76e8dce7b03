/*
 * Gives the capitalised folder name as a constant, without asking the system.
 */
#include "shell/data_folder.h"

namespace fernwalk {

std::string data_folder_name() { return "Fernwalk"; }

}  // namespace fernwalk
