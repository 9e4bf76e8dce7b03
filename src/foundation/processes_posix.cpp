#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "foundation/processes.h"

namespace fernwalk {

namespace {

// The first `limit` bytes of a /proc file; empty when it cannot be read (the process may have
// ended since the folder was listed).
std::string read_proc_text(const std::string& path, std::size_t limit) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return {};
  std::string text(limit, '\0');
  text.resize(std::fread(text.data(), 1, limit, file.get()));
  return text;
}

bool is_process_id(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// argv[0] may be a Windows path (a Proton game: "Z:\...\TheIsleClient-Win64-Shipping.exe"),
// so both separators count. Kernel threads and zombies have no command line: their short
// name from "comm" stands in.
std::string image_name_of(const std::string& process_folder) {
  std::string argv0 = read_proc_text(process_folder + "/cmdline", 4096);
  argv0 = argv0.substr(0, argv0.find('\0'));
  const std::size_t cut = argv0.find_last_of("/\\");
  std::string name = cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
  if (!name.empty()) return name;
  name = read_proc_text(process_folder + "/comm", 64);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

std::vector<std::string> running_process_image_names() {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  if (!proc) return names;
  while (const dirent* entry = readdir(proc.get())) {
    if (!is_process_id(entry->d_name)) continue;
    std::string name = image_name_of(std::string("/proc/") + entry->d_name);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace fernwalk
