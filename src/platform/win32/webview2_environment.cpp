/*
 * Clears the ground for a new browser by two independent routes. One polls the lock file by trying
 * to open it exclusively, blocking the calling thread between tries. The other lists matching
 * folders in the roaming folder, then deletes those that prove to be browser profiles. Neither
 * throws a failure of the system calls at its caller: a timeout is logged and returned as false,
 * while a folder that can't be deleted is passed over.
 */
#include "platform/win32/webview2_environment.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "foundation/diagnostic_log.h"
#include "foundation/utf16.h"

namespace fernwalk {
namespace {

// The two multiply to the 12 s named in the log text below (60 x 200 ms), so change all three
// together.
constexpr int lock_file_tries = 60;
constexpr DWORD lock_file_pause_ms = 200;

std::string narrow(const std::wstring& text) {
  return wide_to_utf8(std::u16string(text.begin(), text.end()), InvalidUnicode::Replace);
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The shell's own deletion, as a user would delete the folder, without asking anything.
bool delete_folder_tree(const std::wstring& folder) {
  std::wstring from = folder;
  from.push_back(L'\0');  // the list of paths ends in two terminators
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  // A zero result alone is not enough: the shell reports a cancelled part of the work in the
  // separate flag.
  return SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted;
}

}  // namespace

bool wait_for_browser_lock_file(const std::string& web_folder) {
  const std::wstring lock_file = utf8_to_wstring(web_folder) + L"\\EBWebView\\lockfile";
  for (int attempt = 0; attempt < lock_file_tries; ++attempt) {
    // Share mode 0 makes the open fail while another process holds the file, and OPEN_EXISTING
    // keeps the probe from creating it.
    HANDLE file = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    const DWORD error = GetLastError();
    // Any other error, such as a sharing violation, counts as still in use and leads to another
    // try.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    Sleep(lock_file_pause_ms);
  }
  write_log("The browser folder was still in use after 12 s; starting anyway");
  return false;
}

void remove_old_browser_profiles() {
  wchar_t roaming[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming))) {
    return;
  }
  const std::wstring folder = roaming;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\Fernwalk*.exe").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // Names are gathered first and the search closed, so that deletion doesn't change the folder
  // while it is being listed.
  std::vector<std::wstring> names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& name : names) {
    const std::wstring profile = folder + L"\\" + name;
    if (!is_folder(profile + L"\\EBWebView")) continue;
    if (delete_folder_tree(profile)) write_log("Removed the old browser profile " + narrow(name));
  }
}

}  // namespace fernwalk
