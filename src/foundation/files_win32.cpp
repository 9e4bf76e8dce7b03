// The file operations on Windows: every path is converted to UTF-16 at the system call and
// every text the system returns is converted back to UTF-8 at once.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <climits>

#include "foundation/files.h"
#include "foundation/utf16.h"

namespace fernwalk {

namespace {

constexpr DWORD read_piece_bytes = 1 << 20;

// The system's wide characters are UTF-16 units; the interface speaks char16_t.
const wchar_t* system_text(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string system_path(const std::string& path) {
  return utf8_to_wide(path, InvalidUnicode::Replace);
}

// Closing a handle must not overwrite the error of the step that failed before it.
void close_keeping_error(HANDLE handle) {
  const DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
}

// Writes the whole buffer; one WriteFile call unless it is larger than one call can carry.
bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) return false;
    if (written != piece) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(piece);
  }
  return true;
}

// Writes every byte to a freshly opened handle and, with `flush`, waits until the system has
// put them on the disk; closes it. The last error still describes the failing step.
bool write_and_close(HANDLE file, std::string_view bytes, bool flush) {
  const bool written = write_all(file, bytes) && (!flush || FlushFileBuffers(file) != 0);
  close_keeping_error(file);
  return written;
}

// The file a link (a symbolic link or a junction's file) names, as the system resolves it; the
// path itself when it is no link, or when the link's target cannot be opened.
std::u16string file_the_link_names(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(system_text(path));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  HANDLE file =
      CreateFileW(system_text(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::u16string final_path(1024, u'\0');
  DWORD length = GetFinalPathNameByHandleW(file, reinterpret_cast<wchar_t*>(final_path.data()),
                                           static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, reinterpret_cast<wchar_t*>(final_path.data()),
                                       static_cast<DWORD>(final_path.size()), 0);
  }
  CloseHandle(file);
  if (length == 0 || length >= final_path.size()) return path;
  final_path.resize(length);
  // The answer is in the long form, \\?\C:\... or \\?\UNC\server\...; the plain form is
  // what every other call here is given.
  if (final_path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + final_path.substr(8);
  if (final_path.rfind(u"\\\\?\\", 0) == 0) return final_path.substr(4);
  return final_path;
}

DWORD attributes_of(const std::string& path) {
  return GetFileAttributesW(system_text(system_path(path)));
}

// Renames `from` over `to`, written through to the disk. Windows refuses to replace a
// read-only file with ERROR_ACCESS_DENIED; wine's rename does not, so the refusal is made
// explicit: the same outcome and the same error everywhere the program runs.
bool replace_file(const std::string& from, const std::string& to) {
  const DWORD target = attributes_of(to);
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return MoveFileExW(system_text(system_path(from)), system_text(system_path(to)),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

char path_separator() { return '\\'; }

std::string linked_file(const std::string& path) {
  return wide_to_utf8(file_the_link_names(system_path(path)), InvalidUnicode::Replace);
}

std::string last_error_text() {
  const DWORD code = GetLastError();
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) {
    text = wide_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(message), length),
                        InvalidUnicode::Replace);
  }
  if (message != nullptr) LocalFree(message);
  if (text.empty()) text = "error " + std::to_string(code);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

bool is_file(const std::string& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_directory(const std::string& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileStamp file_stamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(system_text(system_path(path)), GetFileExInfoStandard, &info)) {
    return {};
  }
  const auto time_of = [](const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                     time.dwLowDateTime);
  };
  return FileStamp{true, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                   time_of(info.ftLastWriteTime), time_of(info.ftCreationTime), 0};
}

bool is_read_only(const std::string& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ensure_directory(const std::string& path) {
  if (is_directory(path)) return true;
  // The file functions accept '/' as a separator, but the shell's folder creation splits the
  // path at '\' only, so it would not create the missing parents of "C:\data/a/b".
  std::u16string wide = system_path(path);
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  const int result = SHCreateDirectoryExW(nullptr, system_text(wide), nullptr);
  if (result == ERROR_SUCCESS) return true;
  // "Already exists" is also the answer when a file holds the name, and someone else may have
  // created the folder at the same moment: only the folder itself counts.
  return is_directory(path);
}

FileKind file_kind(const std::string& path) {
  const DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Folder;
  // A device answers for its attributes too (NUL, CON); only an open handle tells it apart.
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::Other : FileKind::Regular;
}

bool entry_exists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  return GetFileAttributesExW(system_text(system_path(path)), GetFileExInfoStandard, &info) != 0;
}

bool remove_file(const std::string& path) {
  before_file_step(FileStep::Remove, path);
  return DeleteFileW(system_text(system_path(path))) != 0;
}

bool clear_read_only(const std::string& path) {
  const std::u16string wide = system_path(path);
  const DWORD attributes = GetFileAttributesW(system_text(wide));
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (cleared == 0) cleared = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(system_text(wide), cleared) != 0;
}

bool write_file(const std::string& path, std::string_view bytes) {
  before_file_step(FileStep::Create, path);
  HANDLE file = CreateFileW(system_text(system_path(path)), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  before_file_step(FileStep::Write, path);
  return write_and_close(file, bytes, false);
}

bool write_file_atomic(const std::string& path, std::string_view bytes, std::string& error) {
  return write_file_atomic_if(path, bytes, nullptr, error) == AtomicWrite::Written;
}

AtomicWrite write_file_atomic_if(const std::string& path, std::string_view bytes,
                                 const std::function<bool()>& still_current, std::string& error) {
  const std::string target = linked_file(path);
  const std::string temporary = target + std::string(temporary_file_suffix);
  const std::u16string wide_temporary = system_path(temporary);
  // A new file of our own: whatever holds the name now (a killed write's leftover, a link
  // someone planted) is removed first, and CREATE_NEW never opens an existing file, so the
  // bytes can never go through a link to some other file.
  before_file_step(FileStep::Remove, temporary);
  if (!DeleteFileW(system_text(wide_temporary))) {
    // Windows keeps a read-only file from being deleted; a leftover of ours may be marked so by
    // a tool that copied the folder. A link is deleted above whatever its target's attributes.
    const DWORD leftover = GetFileAttributesW(system_text(wide_temporary));
    if (leftover != INVALID_FILE_ATTRIBUTES && (leftover & FILE_ATTRIBUTE_READONLY) != 0 &&
        (leftover & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      SetFileAttributesW(system_text(wide_temporary), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(system_text(wide_temporary));
    }
  }
  before_file_step(FileStep::Create, temporary);
  HANDLE file = CreateFileW(system_text(wide_temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = last_error_text();
    return AtomicWrite::Failed;
  }
  // The new content must be on the disk before the rename makes it the target's, or a power
  // cut could leave the target renamed but empty or cut short.
  before_file_step(FileStep::Write, temporary);
  bool ok = write_and_close(file, bytes, true);
  if (ok && still_current && !still_current()) {
    DeleteFileW(system_text(wide_temporary));
    return AtomicWrite::TargetChanged;
  }
  if (ok) {
    before_file_step(FileStep::Replace, target);
    ok = replace_file(temporary, target);
  }
  if (ok) return AtomicWrite::Written;
  // The sentence belongs to the step that failed: take it before the clean-up's own calls.
  error = last_error_text();
  DeleteFileW(system_text(wide_temporary));
  return AtomicWrite::Failed;
}

bool append_file(const std::string& path, std::string_view bytes) {
  HANDLE file = CreateFileW(system_text(system_path(path)), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = write_all(file, bytes);
  close_keeping_error(file);
  return written;
}

bool move_file(const std::string& from, const std::string& to) {
  before_file_step(FileStep::Move, to);
  return MoveFileExW(system_text(system_path(from)), system_text(system_path(to)),
                     MOVEFILE_WRITE_THROUGH) != 0;
}

bool copy_file(const std::string& from, const std::string& to) {
  // Only a file on a disk is copied, and not one that grows meanwhile past its size now.
  HANDLE in = CreateFileW(system_text(system_path(from)), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (GetFileType(in) != FILE_TYPE_DISK || !GetFileSizeEx(in, &size)) {
    CloseHandle(in);
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  before_file_step(FileStep::Copy, to);
  // Opened without truncating first and without sharing: a target that is the source itself
  // fails to open while the source is open, rather than being emptied before it is read.
  HANDLE out = CreateFileW(system_text(system_path(to)), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    close_keeping_error(in);
    return false;
  }
  bool ok = SetEndOfFile(out) != 0;
  std::string piece(64 * 1024, '\0');
  auto left = static_cast<std::uint64_t>(size.QuadPart);
  while (ok && left > 0) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::uint64_t>(piece.size(), left));
    if (!ReadFile(in, piece.data(), want, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    ok = write_all(out, std::string_view(piece.data(), got));
    left -= got;
  }
  CloseHandle(in);
  close_keeping_error(out);
  return ok;
}

std::string local_app_data_folder() {
  wchar_t* folder = nullptr;
  std::string utf8;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)) &&
      folder != nullptr) {
    utf8 = wide_to_utf8(reinterpret_cast<const char16_t*>(folder), InvalidUnicode::Replace);
  }
  CoTaskMemFree(folder);  // also required after a failure; null is allowed
  return utf8;
}

std::vector<FileEntry> list_files(const std::string& folder) {
  std::vector<FileEntry> entries;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(system_text(system_path(join_path(folder, "*"))), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entries.push_back(
        {wide_to_utf8(reinterpret_cast<const char16_t*>(found.cFileName), InvalidUnicode::Replace),
         size});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

bool read_file_range(const std::string& path, std::uint64_t offset, std::uint64_t max_count,
                     std::string& buffer, std::uint64_t& size) {
  // Whatever happens, the buffer ends up holding exactly the bytes read. Its old bytes are
  // kept until then only so that a caller reading chunk after chunk into the same buffer does
  // not pay for zero-filling it again on every call.
  // Sharing everything lets the game keep appending to, renaming or deleting its log while
  // we read it.
  before_file_step(FileStep::Read, path);
  HANDLE file = CreateFileW(system_text(system_path(path)), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    buffer.clear();
    return false;
  }
  LARGE_INTEGER file_size{};
  // Only a file on a disk: a device or a pipe behind the name is refused.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &file_size)) {
    CloseHandle(file);
    buffer.clear();
    return false;
  }
  const auto total = static_cast<std::uint64_t>(file_size.QuadPart);
  size = total;
  if (offset >= total || max_count == 0) {
    buffer.clear();
  } else {
    // Sized once to what the file holds now; a file that shrinks meanwhile gives fewer bytes,
    // one that grows is read up to this size and the rest is left for the next call.
    const auto wanted = static_cast<std::size_t>(std::min(max_count, total - offset));
    if (buffer.capacity() < wanted) buffer.clear();  // nothing old worth copying on the move
    if (buffer.size() < wanted) buffer.resize(wanted);
    std::size_t done = 0;
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
      // A short or failed read is not an error: the caller sees fewer bytes.
      while (done < wanted) {
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(wanted - done, read_piece_bytes));
        DWORD got = 0;
        if (!ReadFile(file, buffer.data() + done, piece, &got, nullptr) || got == 0) break;
        done += got;
      }
    }
    buffer.resize(done);
  }
  CloseHandle(file);
  return true;
}

bool read_file(const std::string& path, std::string& buffer) {
  std::uint64_t size = 0;
  return read_file_range(path, 0, (std::uint64_t{1} << 63) - 1, buffer, size);
}

}  // namespace fernwalk
