/*
 * Takes the loader DLL from the program's own resources to a callable function pointer.
 * load_webview2_loader holds a lock, fetches the embedded bytes, and passes them with the target
 * path to load_checked_library, which compares the file on disk, rewrites it if needed, and maps
 * it. Only after the entry point is found is it cached in a static and the folder cleared of other
 * loaders. Failures come back as null with a sentence in `error`, and nothing is cached, so a
 * later call starts over.
 */
#include "platform/win32/webview2_loader.h"

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/files.h"
#include "foundation/utf16.h"

namespace fernwalk {

namespace {

std::u16string wide(const std::string& text) { return utf8_to_wide(text, InvalidUnicode::Replace); }
// The pointer is valid only while `text` lives: with a temporary from wide(), use it within the
// same full expression.
const wchar_t* system_text(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Whether the open file holds exactly `bytes`.
bool holds_bytes(HANDLE file, std::string_view bytes) {
  // A different length settles the answer without reading any content.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != bytes.size()) {
    return false;
  }
  std::string buffer(64 * 1024, '\0');
  std::size_t offset = 0;
  // Reads from the handle's current position, so the handle must be freshly opened. 150000 bytes
  // take chunks of 65536, 65536 and 18928; a short read just advances `offset` by less.
  while (offset < bytes.size()) {
    DWORD read = 0;
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(buffer.size(), bytes.size() - offset));
    if (!ReadFile(file, buffer.data(), wanted, &read, nullptr) || read == 0) return false;
    if (std::memcmp(buffer.data(), bytes.data() + offset, read) != 0) return false;
    offset += read;
  }
  return true;
}

// The file opened for reading while nobody may write, rename or delete it: what it holds now
// is what LoadLibrary will map.
HANDLE open_against_writers(const std::string& path) {
  return CreateFileW(system_text(wide(path)), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Loaders that programs built with another SDK left behind; one still loaded by a running
// copy stays until a later start.
void remove_other_loaders(const std::string& folder) {
  const std::string own = webview2_loader_file_name();
  for (const FileEntry& entry : list_files(folder)) {
    const std::string& name = entry.name;
    // The prefix has 15 characters and ".dll" has 4, so more than 19 means at least one version
    // character between them.
    if (name != own && name.size() > 19 && name.rfind("WebView2Loader-", 0) == 0 &&
        name.compare(name.size() - 4, 4, ".dll") == 0) {
      remove_file(join_path(folder, name));
    }
  }
}

}  // namespace

std::string_view embedded_webview2_loader() {
  HMODULE program = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(webview2_loader_resource),
                              MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(program, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(program, found);
  if (bytes == nullptr || size == 0) return {};
  // The view points into the mapped program image, so it needs no freeing and stays valid while
  // the program runs.
  return std::string_view(static_cast<const char*>(bytes), size);
}

std::string webview2_loader_file_name() {
  return std::string("WebView2Loader-") + FERNWALK_WEBVIEW2_SDK_VERSION + ".dll";
}

HMODULE load_checked_library(const std::string& path, std::string_view bytes, std::string& error) {
  // A relative name would be looked for along the search path: only a full path is ours.
  const bool drive_path = path.size() > 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool network_path = path.rfind("\\\\", 0) == 0;
  if (!drive_path && !network_path) {
    error = "the WebView2 loader needs a full path, not \"" + path + "\"";
    return nullptr;
  }
  HANDLE file = open_against_writers(path);
  if (file == INVALID_HANDLE_VALUE || !holds_bytes(file, bytes)) {
    // This handle shares reading only, so keeping it open would block the replacement below.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    std::string written_error;
    if (!write_file_atomic(path, bytes, written_error)) {
      error = "cannot write " + path + ": " + written_error;
      return nullptr;
    }
    file = open_against_writers(path);
    if (file == INVALID_HANDLE_VALUE) {
      error = "cannot open " + path + " again: " + last_error_text();
      return nullptr;
    }
    // Another process could have touched the file between the write and the reopening, so the
    // check is repeated under the new handle.
    if (!holds_bytes(file, bytes)) {
      CloseHandle(file);
      error = path + " changed while it was being written";
      return nullptr;
    }
  }
  // Its own imports come from the system folder only, never from beside the file.
  HMODULE library = LoadLibraryExW(system_text(wide(path)), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    // Systems without the search flags.
    library = LoadLibraryExW(system_text(wide(path)), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  // The error text is taken before CloseHandle, which could change the thread's last error. The
  // handle stays open until loading is over.
  if (library == nullptr) error = "cannot load " + path + ": " + last_error_text();
  CloseHandle(file);
  return library;
}

CreateWebView2Environment load_webview2_loader(const std::string& folder, std::string& error) {
  static std::mutex mutex;
  static CreateWebView2Environment loaded = nullptr;
  std::lock_guard<std::mutex> guard(mutex);
  // Later calls ignore `folder` and leave `error` untouched.
  if (loaded != nullptr) return loaded;

  const std::string_view bytes = embedded_webview2_loader();
  if (bytes.empty()) {
    error = "this program carries no WebView2 loader";
    return nullptr;
  }
  HMODULE library =
      load_checked_library(join_path(folder, webview2_loader_file_name()), bytes, error);
  if (library == nullptr) return nullptr;
  FARPROC function = GetProcAddress(library, "CreateCoreWebView2EnvironmentWithOptions");
  if (function == nullptr) {
    error = "the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions";
    return nullptr;
  }
  loaded = reinterpret_cast<CreateWebView2Environment>(reinterpret_cast<void*>(function));
  remove_other_loaders(folder);
  return loaded;
}

}  // namespace fernwalk
