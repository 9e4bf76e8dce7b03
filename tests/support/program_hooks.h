// Program hooks for tests that start the program's records but never open a folder or update.
#pragma once

#include <string>

#include "shell/startup.h"

namespace fernwalk::testing {

inline ProgramHooks unused_program_hooks() {
  return ProgramHooks([](const std::string&) {}, [] {});
}

}  // namespace fernwalk::testing
