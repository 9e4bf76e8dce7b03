/*
 * Keeps one tray record, filled when the icon is first added and passed to the shell again for
 * later adds, hints and removal. Two flags steer this: one says the program wants an icon, the
 * other that the shell has accepted it, and while only the first is set a later call may try
 * again. Menu choices go to the callback stored along with the icon, and message boxes and shell
 * calls stand apart from that state.
 */
#include "platform/win32/win32_desktop.h"

#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/utf16.h"
#include "foundation/window_messages.h"

namespace fernwalk {
namespace {

constexpr int icon_resource = 101;

// Copies `text` into a fixed field of the tray record, cut to fit with its terminator.
template <std::size_t size>
void copy_field(wchar_t (&field)[size], std::string_view text) {
  const std::wstring value = utf8_to_wstring(text);
  // wcsncpy writes no terminator when the text fills the count, so the last element is set by
  // hand. For shorter text it zeroes the rest, so nothing of an earlier, longer hint remains.
  std::wcsncpy(field, value.c_str(), size - 1);
  field[size - 1] = L'\0';
}

}  // namespace

Win32Desktop::~Win32Desktop() { remove_tray_icon(); }

bool Win32Desktop::add_tray_icon(HINSTANCE instance, const std::string& tooltip,
                                 std::vector<TrayMenuItem> menu,
                                 std::function<void(std::uint32_t command)> on_command) {
  menu_ = std::move(menu);
  on_command_ = std::move(on_command);
  tray_ = NOTIFYICONDATAW{};
  tray_.cbSize = sizeof(tray_);
  tray_.hWnd = main_window_;
  // The shell finds the icon by window and this number together, so both must stay the same for
  // later changes and removal.
  tray_.uID = 1;
  tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  tray_.uCallbackMessage = WM_TRAY;
  tray_.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  copy_field(tray_.szTip, tooltip);
  tray_added_ = Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
  // Set even after a refusal, so that restore_tray_icon and tray_host can try again with this
  // record.
  tray_wanted_ = true;
  return tray_added_;
}

void Win32Desktop::restore_tray_icon() {
  if (!tray_wanted_) return;
  // A new task bar knows no icon of ours, whatever the old one held; the same message also comes
  // when the task bar only changed (its scale), with the icon still there to be renewed.
  tray_added_ =
      Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &tray_) != FALSE;
  write_log(tray_added_ ? "The task bar started again; the tray icon is back"
                        : "The task bar started again but did not take the tray icon");
}

void Win32Desktop::show_tray_menu() {
  HMENU popup = CreatePopupMenu();
  if (popup == nullptr) return;
  for (const TrayMenuItem& item : menu_) {
    // 0 cannot be a real item, because TrackPopupMenu returns it when nothing was chosen.
    if (item.command == 0) {
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(popup, MF_STRING, item.command, utf8_to_wstring(item.label).c_str());
    }
  }
  POINT cursor{};
  GetCursorPos(&cursor);
  // Without this the menu would stay open when the user clicks elsewhere.
  SetForegroundWindow(main_window_);
  // TPM_RETURNCMD makes the call wait and return the choice instead of posting WM_COMMAND.
  const auto command = static_cast<std::uint32_t>(TrackPopupMenu(
      popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, main_window_, nullptr));
  DestroyMenu(popup);
  if (on_command_) on_command_(command);
}

void Win32Desktop::run_message_loop() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32Desktop::quit_message_loop() {
  // The quit message goes to the calling thread's queue, so this must run on the loop's thread.
  PostQuitMessage(0);
  if (on_quit_) on_quit_();
}

void Win32Desktop::remove_tray_icon() {
  // Cleared before the early return, so an icon the shell never took is not tried again.
  tray_wanted_ = false;
  if (!tray_added_) return;
  Shell_NotifyIconW(NIM_DELETE, &tray_);
  tray_added_ = false;
}

TrayHost Win32Desktop::tray_host() const {
  if (!tray_added_ && tray_wanted_) {
    // A copy, because this method is const and the shell call needs a writable record.
    NOTIFYICONDATAW icon = tray_;
    tray_added_ = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
  }
  if (tray_added_) return {true, ""};
  return {false, "the shell did not take the tray icon (no task bar was running)"};
}

void Win32Desktop::show_message(std::string_view text) {
  MessageBoxW(main_window_, utf8_to_wstring(text).c_str(), L"Fernwalk", MB_OK | MB_ICONINFORMATION);
}

void Win32Desktop::open_folder(const std::string& folder) { shell_open(main_window_, folder); }

// Only web addresses: the shell's "open" would also run a program or any other kind of file.
void Win32Desktop::open_address(const std::string& address) {
  if (address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0) {
    shell_open(main_window_, address);
  }
}

void Win32Desktop::show_tray_hint(std::string_view title, std::string_view text) {
  if (!tray_added_) return;
  tray_.uFlags = NIF_INFO;
  copy_field(tray_.szInfoTitle, title);
  copy_field(tray_.szInfo, text);
  tray_.dwInfoFlags = NIIF_INFO;
  const bool shown = Shell_NotifyIconW(NIM_MODIFY, &tray_) != FALSE;
  // Puts back the flags that a later add by restore_tray_icon needs for its events, picture and
  // tooltip.
  tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  write_log(shown ? "Tray hint shown" : "Tray hint could not be shown");
}

bool ask_yes_no(std::string_view text) {
  // A failed call returns 0, which counts as No.
  return MessageBoxW(nullptr, utf8_to_wstring(text).c_str(), L"Fernwalk",
                     MB_YESNO | MB_ICONWARNING) == IDYES;
}

void shell_open(HWND owner, const std::string& target) {
  ShellExecuteW(owner, L"open", utf8_to_wstring(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace fernwalk
