// The desktop seam on GTK 3 under X11: the window thread's loop (gtk_loop.h), message boxes,
// the shell's "open", the tray icon through the StatusNotifier protocol (libayatana-appindicator)
// and the one-time tray hint as a desktop notification.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/gtk/gtk_loop.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkPixbuf GdkPixbuf;

namespace fernwalk {

// Prepares GTK on the calling thread, which becomes the window thread. GDK is held to its X11
// backend: the hot keys, the key state and the foreground window are read through X11, and under
// Wayland those go through XWayland too. False, with a one-line `error`, when no display can be
// opened; nothing waits for one.
bool init_gtk(std::string& error);

// Fernwalk's icon (from the icon file the Windows build uses), or null when it cannot be decoded.
// The same picture at every size the file holds; GTK picks the size it needs. Owned by the
// backend; do not unref.
GdkPixbuf* fernwalk_icon();

class GtkDesktop : public Desktop {
 public:
  explicit GtkDesktop(std::shared_ptr<GtkLoop> loop);
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  // The owner of message boxes (the main window); null for none.
  void set_dialog_parent(GtkWindow* parent) { dialog_parent_ = parent; }

  // Adds the tray icon with its menu (`menu` in order; command 0 is a separator); choosing an
  // item calls `on_command` on the window thread with its command. The icon's picture is written
  // as fernwalk.png into `icon_folder` (created when missing) because the tray host reads icons
  // from files. Without a tray host the icon simply stays invisible (tray_host says so); without
  // a session bus it is not made at all. False when it could not be created.
  bool add_tray_icon(const std::string& icon_folder, const std::string& tooltip,
                     const std::vector<TrayMenuItem>& menu,
                     std::function<void(std::uint32_t command)> on_command);

  // Runs the message loop until quit_message_loop().
  void run_message_loop() { loop_->run(); }

  void quit_message_loop() override { loop_->quit(); }
  void remove_tray_icon() override;
  // Followed on the session bus from the moment the icon is added: a StatusNotifier host, or the
  // display's system tray where no StatusNotifier watcher runs.
  TrayHost tray_host() const override;
  void show_message(std::string_view text) override;
  // `folder` is a local path; it is opened as a file:// address.
  void open_folder(const std::string& folder) override;
  void open_address(const std::string& address) override;
  // A desktop notification through the session bus; without a bus or a notification service
  // the text is only logged. Never waits for the answer.
  void show_tray_hint(std::string_view title, std::string_view text) override;

 private:
  struct Tray;
  std::shared_ptr<GtkLoop> loop_;
  GtkWindow* dialog_parent_ = nullptr;
  std::unique_ptr<Tray> tray_;
  std::string no_tray_because_;
};

}  // namespace fernwalk
