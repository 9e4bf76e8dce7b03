// The program's command line as UTF-8 arguments, its own name first, split the way the C
// runtime and CommandLineToArgvW split it.
#pragma once

#include <string>
#include <vector>

namespace fernwalk {

std::vector<std::string> program_arguments();

}  // namespace fernwalk
