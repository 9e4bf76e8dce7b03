/*
 * Both lookups walk a fresh list from running_processes() on each call: one keeps only the names,
 * the other stops at the first case-insensitive match.
 */
#include "foundation/processes.h"

#include <utility>

#include "foundation/ascii_case.h"

namespace fernwalk {

std::vector<std::string> running_process_image_names() {
  std::vector<std::string> names;
  for (RunningProcess& process : running_processes())
    names.push_back(std::move(process.image_name));
  return names;
}

ProcessId first_process_named(std::string_view image_name) {
  for (const RunningProcess& process : running_processes()) {
    if (equals_ignore_case(process.image_name, image_name)) return process.id;
  }
  return 0;
}

}  // namespace fernwalk
