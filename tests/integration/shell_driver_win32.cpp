// The test driver of the Windows program's window, tray and single instance under wine: what a
// user and the system do to Fernwalk from outside, one action per run, with one line of answer
// on standard output. windowed_wine_test.py runs it beside Fernwalk.exe --stdio-page.
//
//   window SECONDS          waits for the main window: "pid visible iconic left top width height
//                           tray foreground" (tray 1 when its tray icon answers, foreground 1
//                           when it is the foreground window)
//   post MESSAGE WPARAM LPARAM   posts a message to the main window
//   newer-copy CODE         announces a copy of version_code CODE; prints the answer or "none"
//   tray-exit               right-clicks the tray icon (its message) and chooses the last item
//   taskbar-restart         what a restart of Explorer does to the program: its tray icon goes,
//                           then "TaskbarCreated" is broadcast; prints "gone" once the icon is
//                           removed
//   hang                    suspends the main window's thread (the copy stops answering)
//   message-box SECONDS ANSWER   waits for a "Fernwalk" message box, prints its text and
//                           presses ANSWER (an id: 1 OK, 6 Yes, 7 No)
//   version-copy FROM TO MAJOR MINOR PATCH   copies the program FROM to TO with its version
//                           resource saying MAJOR.MINOR.PATCH.0
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT wm_tray = 0x8000 + 10;
constexpr UINT wm_newer_copy = 0x8000 + 16;

HWND main_window() { return FindWindowW(L"FernwalkHelper", nullptr); }

HWND wait_for_window(double seconds) {
  for (double waited = 0; waited <= seconds; waited += 0.05) {
    if (HWND window = main_window()) return window;
    Sleep(50);
  }
  return nullptr;
}

// The shell knows an icon by its window and id: changing its tip succeeds only while it exists.
bool tray_icon_exists(HWND window) {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = window;
  icon.uID = 1;
  icon.uFlags = NIF_TIP;
  std::wcscpy(icon.szTip, L"Fernwalk");
  return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
}

int show_window(double seconds) {
  HWND window = wait_for_window(seconds);
  if (window == nullptr) {
    std::puts("none");
    return 1;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("%lu %d %d %ld %ld %ld %ld %d %d\n", static_cast<unsigned long>(pid),
              IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0, rect.left, rect.top,
              rect.right - rect.left, rect.bottom - rect.top, tray_icon_exists(window) ? 1 : 0,
              GetForegroundWindow() == window ? 1 : 0);
  return 0;
}

int newer_copy(int code) {
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(main_window(), wm_newer_copy, code, 0, SMTO_ABORTIFHUNG, 3000, &answer) ==
      0) {
    std::puts("none");
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(answer));
  return 0;
}

// The menu's own loop reads the keys from its thread's queue: Up from no selection picks the
// last item ("Exit"), Return chooses it.
int tray_exit() {
  HWND window = main_window();
  if (window == nullptr || !PostMessageW(window, wm_tray, 1, WM_RBUTTONUP)) return 1;
  HWND menu = nullptr;
  for (int i = 0; i < 100 && menu == nullptr; ++i) {
    Sleep(50);
    HWND candidate = FindWindowW(L"#32768", nullptr);
    if (candidate != nullptr && IsWindowVisible(candidate)) menu = candidate;
  }
  if (menu == nullptr) {
    std::puts("no menu");
    return 1;
  }
  PostMessageW(window, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  std::puts("menu");
  return 0;
}

int taskbar_restart() {
  HWND window = main_window();
  if (window == nullptr) return 1;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = window;
  icon.uID = 1;
  if (!Shell_NotifyIconW(NIM_DELETE, &icon) || tray_icon_exists(window)) return 1;
  std::puts("gone");
  std::fflush(stdout);
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  return PostMessageW(HWND_BROADCAST, taskbar_created, 0, 0) ? 0 : 1;
}

int hang() {
  HWND window = main_window();
  const DWORD thread_id = window != nullptr ? GetWindowThreadProcessId(window, nullptr) : 0;
  HANDLE thread = thread_id != 0 ? OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread_id) : nullptr;
  if (thread == nullptr || SuspendThread(thread) == static_cast<DWORD>(-1)) return 1;
  CloseHandle(thread);
  std::puts("hung");
  return 0;
}

BOOL CALLBACK collect_text(HWND child, LPARAM text) {
  wchar_t class_name[32];
  wchar_t buffer[1024];
  if (GetClassNameW(child, class_name, 32) > 0 && _wcsicmp(class_name, L"Static") == 0 &&
      GetWindowTextW(child, buffer, 1024) > 0) {
    reinterpret_cast<std::wstring*>(text)->append(buffer);
  }
  return TRUE;
}

int message_box(double seconds, int answer) {
  HWND box = nullptr;
  for (double waited = 0; waited <= seconds && box == nullptr; waited += 0.05) {
    box = FindWindowW(L"#32770", L"Fernwalk");
    if (box == nullptr) Sleep(50);
  }
  if (box == nullptr) {
    std::puts("none");
    return 1;
  }
  std::wstring text;
  EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&text));
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, answer, 0);
  return 0;
}

BOOL CALLBACK first_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<WORD*>(found) = language;
  return FALSE;
}

int version_copy(const wchar_t* from, const wchar_t* to, int major, int minor, int patch) {
  if (!CopyFileW(from, to, FALSE)) return 1;
  HMODULE source = LoadLibraryExW(from, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found =
      source != nullptr ? FindResourceW(source, MAKEINTRESOURCEW(1), RT_VERSION) : nullptr;
  if (found == nullptr) return 1;
  WORD language = 0;
  EnumResourceLanguagesW(source, RT_VERSION, MAKEINTRESOURCEW(1), first_language,
                         reinterpret_cast<LONG_PTR>(&language));
  const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(source, found)));
  std::vector<unsigned char> data(bytes, bytes + SizeofResource(source, found));
  FreeLibrary(source);
  // The fixed part starts with its signature; the file version follows the structure version.
  const DWORD signature = 0xFEEF04BD;
  for (std::size_t at = 0; at + sizeof(VS_FIXEDFILEINFO) <= data.size(); at += 4) {
    if (std::memcmp(&data[at], &signature, 4) != 0) continue;
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, &data[at], sizeof(info));
    info.dwFileVersionMS = MAKELONG(minor, major);
    info.dwFileVersionLS = MAKELONG(0, patch);
    std::memcpy(&data[at], &info, sizeof(info));
    HANDLE update = BeginUpdateResourceW(to, FALSE);
    if (update == nullptr ||
        !UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(1), language, data.data(),
                         static_cast<DWORD>(data.size())) ||
        !EndUpdateResourceW(update, FALSE)) {
      return 1;
    }
    std::puts("copied");
    return 0;
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring action = argc > 1 ? argv[1] : L"";
  if (action == L"window" && argc == 3) return show_window(_wtof(argv[2]));
  if (action == L"post" && argc == 5) {
    return PostMessageW(main_window(), wcstoul(argv[2], nullptr, 0), wcstoul(argv[3], nullptr, 0),
                        wcstol(argv[4], nullptr, 0))
               ? 0
               : 1;
  }
  if (action == L"newer-copy" && argc == 3) return newer_copy(_wtoi(argv[2]));
  if (action == L"tray-exit") return tray_exit();
  if (action == L"taskbar-restart") return taskbar_restart();
  if (action == L"hang") return hang();
  if (action == L"message-box" && argc == 4) return message_box(_wtof(argv[2]), _wtoi(argv[3]));
  if (action == L"version-copy" && argc == 7) {
    return version_copy(argv[2], argv[3], _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]));
  }
  std::fputs(
      "usage: shell_driver "
      "window|post|newer-copy|tray-exit|taskbar-restart|hang|message-box|version-copy\n",
      stderr);
  return 2;
}
