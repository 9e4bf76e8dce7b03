#include "platform/gtk/gtk_desktop.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cstdint>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/files.h"
#include "platform/gtk/fernwalk_icon_bytes.h"
#include "platform/gtk/fernwalk_tray_png.h"
#include "platform/gtk/tray_host_watch.h"
#include "platform/gtk/x11_graphics.h"

namespace fernwalk {

namespace {

// g_free for the text GLib hands back.
struct GFreeText {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeText>;

std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                       : std::string("unknown error");
}

bool is_web_address(const std::string& address) {
  return address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
}

void launch_uri(const char* uri) {
  // The user's browser or file manager draws as it likes, not as the program's own process does.
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : graphics_variables_set()) {
    g_app_launch_context_unsetenv(context, name.c_str());
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, context, &error)) {
    write_log(std::string("Could not open ") + uri + ": " + error_text(error));
    g_clear_error(&error);
  }
  g_object_unref(context);
}

// A session bus that GIO can reach without starting one: GIO would otherwise launch a bus
// daemon of its own through X11 autolaunch, which is no place to show a notification.
bool session_bus_known() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return false;
  GText bus(g_build_filename(runtime, "bus", nullptr));
  struct stat info {};
  return ::stat(bus.get(), &info) == 0 && S_ISSOCK(info.st_mode);
}

struct Hint {
  std::string title;
  std::string text;
  std::string icon;

  std::string log_line() const { return title + ": " + text; }
};

void notify_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Hint> hint(static_cast<Hint*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    write_log(hint->log_line());
    write_log("No desktop notification: " + error_text(error));
    g_clear_error(&error);
    return;
  }
  g_variant_unref(reply);
}

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Hint> hint(static_cast<Hint*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    write_log(hint->log_line());
    write_log("No desktop notification: " + error_text(error));
    g_clear_error(&error);
    return;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  GVariant* arguments =
      g_variant_new("(susssasa{sv}i)", "Fernwalk", 0u, hint->icon.c_str(), hint->title.c_str(),
                    hint->text.c_str(), &actions, &hints, -1);
  Hint* pending = hint.release();
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", arguments,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
                         notify_finished, pending);
  g_object_unref(bus);
}

// Writes the tray's PNG picture at `path`, unless the file already holds exactly those bytes (as
// it does at every start but the first): nothing is written then, so a start never waits for the
// disk. A file that is replaced is replaced whole, never left half written.
bool put_icon_file(const std::string& path, std::string& error) {
  const std::string bytes(reinterpret_cast<const char*>(fernwalk_tray_png),
                          sizeof fernwalk_tray_png);
  std::string present;
  std::uint64_t present_size = 0;
  // One byte more than wanted: a longer file differs without being read whole.
  if (read_file_range(path, 0, bytes.size() + 1, present, present_size) && present == bytes)
    return true;
  return write_file_atomic(path, bytes, error);
}

}  // namespace

bool init_gtk(std::string& error) {
  // Before gtk_init: GDK picks its backend once.
  gdk_set_allowed_backends("x11");
  const char* display = g_getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    error = "no X display (DISPLAY is not set)";
    return false;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    error = std::string("cannot open the X display \"") + display + "\"";
    return false;
  }
  if (GdkPixbuf* icon = fernwalk_icon()) gtk_window_set_default_icon(icon);
  return true;
}

GdkPixbuf* fernwalk_icon() {
  static GdkPixbuf* icon = []() -> GdkPixbuf* {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", &error);
    if (loader == nullptr) {
      write_log("Cannot decode the icon: " + error_text(error));
      g_clear_error(&error);
      return nullptr;
    }
    GdkPixbuf* decoded = nullptr;
    if (gdk_pixbuf_loader_write(loader, fernwalk_icon_bytes, sizeof fernwalk_icon_bytes, &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      decoded = gdk_pixbuf_loader_get_pixbuf(loader);
      if (decoded != nullptr) g_object_ref(decoded);
    } else {
      write_log("Cannot decode the icon: " + error_text(error));
      g_clear_error(&error);
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return decoded;
  }();
  return icon;
}

struct GtkDesktop::Tray {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::string icon_file;
  TrayHostWatch host;
};

GtkDesktop::GtkDesktop(std::shared_ptr<GtkLoop> loop) : loop_(std::move(loop)) {}

GtkDesktop::~GtkDesktop() { remove_tray_icon(); }

bool GtkDesktop::add_tray_icon(const std::string& icon_folder, const std::string& tooltip,
                               const std::vector<TrayMenuItem>& menu,
                               std::function<void(std::uint32_t command)> on_command) {
  remove_tray_icon();
  // Tray hosts live on the session bus; without one there is no tray to show the icon in, and
  // the indicator library would try to start a bus of its own.
  if (!session_bus_known()) {
    write_log("No session bus: the tray icon is not shown");
    no_tray_because_ = "there is no session bus to show a tray icon on";
    return true;
  }
  auto tray = std::make_unique<Tray>();

  // The tray host reads the picture from a file: fernwalk.png in a folder of its own, which is
  // the indicator's icon theme path.
  std::string icon_name = "application-x-executable";
  std::string theme_path;
  if (g_mkdir_with_parents(icon_folder.c_str(), 0700) == 0) {
    GText file(g_build_filename(icon_folder.c_str(), "fernwalk.png", nullptr));
    std::string error;
    if (put_icon_file(file.get(), error)) {
      icon_name = "fernwalk";
      theme_path = icon_folder;
      tray->icon_file = file.get();
    } else {
      write_log("Cannot write the tray icon: " + error);
    }
  }

  tray->indicator = theme_path.empty()
                        ? app_indicator_new("fernwalk", icon_name.c_str(),
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                        : app_indicator_new_with_path("fernwalk", icon_name.c_str(),
                                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                      theme_path.c_str());
  if (tray->indicator == nullptr) {
    no_tray_because_ = "the tray icon could not be made";
    return false;
  }
  app_indicator_set_title(tray->indicator, tooltip.c_str());

  tray->menu = gtk_menu_new();
  g_object_ref_sink(tray->menu);
  struct Choice {
    std::shared_ptr<GtkLoop> loop;
    std::function<void(std::uint32_t)> on_command;
    std::uint32_t command;
  };
  for (const TrayMenuItem& item : menu) {
    GtkWidget* widget = item.command == 0 ? gtk_separator_menu_item_new()
                                          : gtk_menu_item_new_with_label(item.label.c_str());
    if (item.command != 0) {
      // The command runs after the menu has closed, as a posted message would, so it may
      // remove the tray icon (Exit) without pulling the menu away under GTK.
      auto* choice = new Choice{loop_, on_command, item.command};
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* c = static_cast<Choice*>(data);
            c->loop->post([on_command = c->on_command, command = c->command] {
              if (on_command) on_command(command);
            });
          }),
          choice, [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); },
          GConnectFlags{});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), widget);
  }
  gtk_widget_show_all(tray->menu);
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray_ = std::move(tray);
  return true;
}

void GtkDesktop::remove_tray_icon() {
  if (!tray_) return;
  app_indicator_set_status(tray_->indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(tray_->indicator);
  gtk_widget_destroy(tray_->menu);
  g_object_unref(tray_->menu);
  tray_.reset();
}

TrayHost GtkDesktop::tray_host() const {
  if (!tray_) return {false, no_tray_because_.empty() ? "there is no tray icon" : no_tray_because_};
  return tray_->host.current();
}

void GtkDesktop::show_message(std::string_view text) {
  const std::string message(text);
  GtkWidget* dialog = gtk_message_dialog_new(
      dialog_parent_,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Fernwalk");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void GtkDesktop::open_folder(const std::string& folder) {
  GError* error = nullptr;
  GText uri(g_filename_to_uri(folder.c_str(), nullptr, &error));
  if (!uri) {
    write_log("Could not open " + folder + ": " + error_text(error));
    g_clear_error(&error);
    return;
  }
  launch_uri(uri.get());
}

void GtkDesktop::open_address(const std::string& address) {
  // Only web addresses ever come here; anything else would start whatever handler the
  // system has for its scheme.
  if (!is_web_address(address)) return;
  launch_uri(address.c_str());
}

void GtkDesktop::show_tray_hint(std::string_view title, std::string_view text) {
  auto hint = std::make_unique<Hint>(
      Hint{std::string(title), std::string(text), tray_ ? tray_->icon_file : std::string()});
  if (!session_bus_known()) {
    write_log(hint->log_line());
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, hint.release());
}

}  // namespace fernwalk
