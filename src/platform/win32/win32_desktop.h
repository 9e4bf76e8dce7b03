// The desktop seam on Win32: the window thread's message loop, the tray icon with its menu and
// one-time balloon, message boxes and the shell's "open".
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/window_messages.h"
#include "platform/desktop.h"

namespace fernwalk {

class Win32Desktop : public Desktop {
 public:
  Win32Desktop() = default;
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  // The main window: owner of the tray icon, the tray menu and message boxes.
  void set_main_window(HWND window) { main_window_ = window; }
  // Called when the loop is told to end, for a queue of tasks that lives beside it.
  void set_on_quit(std::function<void()> on_quit) { on_quit_ = std::move(on_quit); }

  // Adds the tray icon (icon 101 at the small-icon size, `tooltip`), whose events come to the
  // main window as WM_TRAY. `menu` in order, command 0 a separator; `on_command` gets the chosen
  // command from show_tray_menu. False when the shell refused the icon.
  bool add_tray_icon(HINSTANCE instance, const std::string& tooltip, std::vector<TrayMenuItem> menu,
                     std::function<void(std::uint32_t command)> on_command);
  // The task bar started again (Explorer restarted): the icon that was there, or that the shell
  // refused because no task bar ran, is added (again), unless the exit took it away.
  void restore_tray_icon();
  // Opens the tray menu at the cursor and hands the chosen command (0 when dismissed) on.
  void show_tray_menu();

  // Runs the message loop until quit_message_loop().
  void run_message_loop();

  void quit_message_loop() override;
  void remove_tray_icon() override;
  // Windows' task bar always has a notification area; the icon is missing only when the shell
  // refused it (no task bar ran when it was added).
  TrayHost tray_host() const override;
  // An information box with an OK button, owned by the main window.
  void show_message(std::string_view text) override;
  void open_folder(const std::string& folder) override;
  // Web addresses (http, https) only; anything else is ignored.
  void open_address(const std::string& address) override;
  // The tray icon's balloon with the information icon. Logged as well, so it can be told that
  // it was shown.
  void show_tray_hint(std::string_view title, std::string_view text) override;

 private:
  HWND main_window_ = nullptr;
  std::function<void()> on_quit_;
  NOTIFYICONDATAW tray_{};
  // Mutable: asking whether a tray is there tries once more to add an icon that no task bar
  // took yet (one that came up after the program, without saying so).
  mutable bool tray_added_ = false;
  // From add_tray_icon until remove_tray_icon: the program wants its icon in the tray.
  bool tray_wanted_ = false;
  std::vector<TrayMenuItem> menu_;
  std::function<void(std::uint32_t command)> on_command_;
};

// A warning box without owner, titled "Fernwalk", with Yes and No: true for Yes.
bool ask_yes_no(std::string_view text);

// Opens `target` with the shell's "open" verb in a normal window; nothing waits for it.
void shell_open(HWND owner, const std::string& target);

}  // namespace fernwalk
