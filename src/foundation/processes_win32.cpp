// Processes on Windows: Toolhelp snapshots to list them, CreateProcessW to start one, process
// handles to wait and end.
//
// A started program inherits exactly the three standard handles we choose (an explicit handle
// list), never any other inheritable handle this process happens to hold: a mutex or file
// handle leaking into the new copy would keep the old copy's single-instance state alive.
#include <windows.h>
#include <tlhelp32.h>

#include <iterator>
#include <memory>
#include <utility>

#include "foundation/files.h"
#include "foundation/processes.h"
#include "foundation/utf16.h"

namespace fernwalk {

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first, and the list would then
  // come back empty.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    processes.push_back(
        {entry.th32ProcessID, wide_to_utf8(reinterpret_cast<const char16_t*>(entry.szExeFile),
                                           InvalidUnicode::Replace)});
  }
  CloseHandle(snapshot);
  return processes;
}

std::string process_image_name(ProcessId pid) {
  if (pid == 0) return {};
  // The limited right is enough for the name query, and Windows grants it for more processes than
  // the full query right.
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (handle == nullptr) return {};
  wchar_t path[MAX_PATH * 2];
  DWORD length = static_cast<DWORD>(std::size(path));
  // length goes in as the buffer's capacity in characters and comes back as the path's length
  // without the terminating null, which the view below relies on.
  const bool read = QueryFullProcessImageNameW(handle, 0, path, &length) != FALSE;
  CloseHandle(handle);
  if (!read) return {};
  const std::string full =
      wide_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(path), length),
                   InvalidUnicode::Replace);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // kept. In "C:\Games\a.exe" the last separator is at 8 and the name starts at 9.
  return full.substr(full.find_last_of("\\/") + 1);
}

ProcessId current_process_id() { return GetCurrentProcessId(); }

}  // namespace fernwalk

namespace fernwalk {
namespace {

// Quotes one argument so that CommandLineToArgvW and the C runtime give it back unchanged:
// backslashes are literal except before a quote, where they and the quote are escaped.
void append_quoted(std::wstring& command_line, const std::wstring& argument) {
  if (!command_line.empty()) command_line += L' ';
  // An empty argument is quoted too: written bare it would vanish from the command line and shift
  // those after it.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command_line += argument;
    return;
  }
  command_line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // The pending backslashes are doubled and one more escapes the quote: for a\"b the count is
      // 1, so 1 * 2 + 1 = 3 backslashes precede the quote.
      command_line.append(backslashes * 2 + 1, L'\\');
    } else {
      command_line.append(backslashes, L'\\');
    }
    backslashes = 0;
    command_line += c;
  }
  command_line.append(backslashes * 2, L'\\');  // they precede the closing quote
  command_line += L'"';
}

// An inheritable copy of a handle, closed when the start is over.
class InheritableHandle {
 public:
  InheritableHandle() = default;
  // A missing source or a failed duplication leaves the handle null, and start_process then leaves
  // that stream out of the handle list.
  explicit InheritableHandle(HANDLE source) {
    if (source == nullptr || source == INVALID_HANDLE_VALUE) return;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, source, self, &handle_, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      handle_ = nullptr;
    }
  }
  static InheritableHandle null_device(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    InheritableHandle device;
    device.handle_ = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE; turning it into null lets the
    // destructor and start_process test for one value.
    if (device.handle_ == INVALID_HANDLE_VALUE) device.handle_ = nullptr;
    return device;
  }
  InheritableHandle(InheritableHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  InheritableHandle& operator=(InheritableHandle&& other) noexcept {
    // The handle held before moves into other and is closed when other is destroyed.
    std::swap(handle_, other.handle_);
    return *this;
  }
  InheritableHandle(const InheritableHandle&) = delete;
  InheritableHandle& operator=(const InheritableHandle&) = delete;
  ~InheritableHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    delete[] reinterpret_cast<char*>(list);
  }
};
using AttributeList = std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter>;

// An attribute list that limits inheritance to `handles`; null with the error set on failure.
AttributeList handle_list(HANDLE* handles, std::size_t count) {
  SIZE_T size = 0;
  // With no buffer this call fails as expected and only reports the bytes needed for one
  // attribute.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* memory = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(new char[size]);
  if (!InitializeProcThreadAttributeList(memory, 1, 0, &size)) {
    delete[] reinterpret_cast<char*>(memory);
    return nullptr;
  }
  // Ownership passes only now, because the deleter needs an initialized list; the failure path
  // above frees the bare memory itself.
  AttributeList list(memory);
  // The list keeps a pointer to the handles, not a copy, so the caller's array must outlive it.
  // start_process declares inherited before list, so the list is destroyed first.
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    return nullptr;
  }
  return list;
}

bool valid_other_pid(ProcessId pid) { return pid != 0 && pid != current_process_id(); }

}  // namespace

bool start_process(const std::string& program, const std::vector<std::string>& arguments,
                   bool share_standard_streams, ProcessId& pid, std::uint32_t& error) {
  const std::wstring program_path = utf8_to_wstring(program);
  std::wstring command_line;
  append_quoted(command_line, program_path);
  for (const std::string& argument : arguments)
    append_quoted(command_line, utf8_to_wstring(argument));

  InheritableHandle streams[3];
  if (share_standard_streams) {
    streams[0] = InheritableHandle(GetStdHandle(STD_INPUT_HANDLE));
    streams[1] = InheritableHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    streams[2] = InheritableHandle(GetStdHandle(STD_ERROR_HANDLE));
  } else {
    streams[0] = InheritableHandle::null_device(GENERIC_READ);
    streams[1] = InheritableHandle::null_device(GENERIC_WRITE);
    streams[2] = InheritableHandle::null_device(GENERIC_WRITE);
  }
  HANDLE inherited[3];
  std::size_t inherited_count = 0;
  for (const InheritableHandle& stream : streams) {
    // Null streams are skipped because the handle list accepts only valid handles; the rest are
    // packed to the front, so an index here need not match the stream's number.
    if (stream.get() != nullptr) inherited[inherited_count++] = stream.get();
  }

  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires; without
  // any stream that flag stays off and nothing is inherited.
  startup.StartupInfo.cb = sizeof(startup);
  DWORD flags = 0;
  AttributeList list;
  if (inherited_count > 0) {
    list = handle_list(inherited, inherited_count);
    if (!list) {
      error = GetLastError();
      return false;
    }
    startup.lpAttributeList = list.get();
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    // Taken from streams, not inherited, to keep each handle in its role: with no standard input,
    // inherited[0] would be the output handle.
    startup.StartupInfo.hStdInput = streams[0].get();
    startup.StartupInfo.hStdOutput = streams[1].get();
    startup.StartupInfo.hStdError = streams[2].get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION started{};
  // The path is passed separately as well, so Windows does not search for the program or guess
  // where its name ends. The command line must be writable, since CreateProcessW may change it.
  // Inheritance has to be on for the handle list to work.
  if (!CreateProcessW(program_path.c_str(), command_line.data(), nullptr, nullptr,
                      inherited_count > 0, flags, nullptr, nullptr, &startup.StartupInfo,
                      &started)) {
    error = GetLastError();
    return false;
  }
  // Closing these handles does not end the new process; callers refer to it by id alone.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  pid = started.dwProcessId;
  return true;
}

bool wait_for_process_exit(ProcessId pid, std::uint32_t timeout_ms) {
  if (pid == 0) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) {
    // No such process (any more); a process we may not wait on counts as still running.
    return GetLastError() == ERROR_INVALID_PARAMETER;
  }
  // A timeout_ms of 0 only checks the current state, and 0xFFFFFFFF is INFINITE to Windows, so it
  // waits without a limit.
  const DWORD result = WaitForSingleObject(process, timeout_ms);
  CloseHandle(process);
  return result == WAIT_OBJECT_0;
}

bool terminate_process(ProcessId pid) {
  if (!valid_other_pid(pid)) return false;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return false;
  // Success means the ending has begun; a caller that needs the process gone follows with
  // wait_for_process_exit.
  const bool ended = TerminateProcess(process, 0) != 0;
  CloseHandle(process);
  return ended;
}

std::string current_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A full buffer means the path was cut short.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    // The buffer doubles from 260 through 520 and 1040 up to 33280, the first size past this
    // limit; if the path is still cut short there, the answer is empty.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  return wide_to_utf8(std::u16string(buffer.begin(), buffer.end()), InvalidUnicode::Replace);
}

}  // namespace fernwalk
