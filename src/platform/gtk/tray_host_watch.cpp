/*
 * Keeps a running answer to whether a tray icon would be seen, built from asynchronous replies on
 * the session bus. Opening the bus leads to a name watch and a signal subscription, and a watcher
 * that appears or signals triggers a fresh read of its host property. These callbacks write their
 * findings into one State, which current() turns into a yes, or a no with a reason, without
 * waiting for the bus.
 */
#include "platform/gtk/tray_host_watch.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <string>

namespace fernwalk {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";
// A watcher that stays silent this long ends up in host_read as an error, which counts as no host.
constexpr int property_timeout_ms = 3000;

std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                       : std::string("unknown error");
}

// The destructor cancels what is still pending, so this error is an ending and not a reason to
// record.
bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// True when some client owns the display's system tray selection: the XEmbed tray that the
// indicator library falls back to.
bool display_has_system_tray() {
  // On a display that is not X11, such as Wayland, there is no X selection to ask for, and the
  // Xlib macros below must not be reached.
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  const Atom atom = XInternAtom(x, selection.c_str(), False);
  return atom != None && XGetSelectionOwner(x, atom) != None;
}

}  // namespace

struct TrayHostWatch::State {
  // Unknown is kept apart from absent because only a confirmed absence lets current() try the
  // display's own tray.
  enum class Watcher { unknown, absent, present };

  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  guint name_watch = 0;
  guint watcher_signals = 0;
  Watcher watcher = Watcher::unknown;
  bool host = false;
  std::string failure;  // why the bus or the watcher could not be asked

  using Link = std::weak_ptr<State>;
  // Each callback registration gets its own heap link. One-shot calls free it themselves through a
  // unique_ptr; the name watch and the subscription may fire many times, so GLib frees theirs with
  // free_link.
  static Link* link(const std::shared_ptr<State>& state) { return new Link(state); }
  static void free_link(gpointer data) { delete static_cast<Link*>(data); }
  static std::shared_ptr<State> reach(gpointer data) { return static_cast<Link*>(data)->lock(); }

  static void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Link> owned(static_cast<Link*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    const std::shared_ptr<State> self = owned->lock();
    if (bus == nullptr) {
      if (self && !cancelled(error)) self->failure = "no session bus: " + error_text(error);
      g_clear_error(&error);
      return;
    }
    // The finish call handed over a reference to the bus; with no State left to keep it, it is
    // released here.
    if (!self) {
      g_object_unref(bus);
      return;
    }
    self->bus = bus;
    self->name_watch =
        g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       watcher_appeared, watcher_vanished, link(self), free_link);
    // Any signal of the watcher may mean a host came or went (hosts register, some watchers
    // also send PropertiesChanged); the property is read again each time.
    self->watcher_signals = g_dbus_connection_signal_subscribe(
        bus, watcher_name, nullptr, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        watcher_signal, link(self), free_link);
  }

  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    if (const std::shared_ptr<State> self = reach(data)) {
      self->watcher = Watcher::present;
      read_host(self);
    }
  }

  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    if (const std::shared_ptr<State> self = reach(data)) {
      self->watcher = Watcher::absent;
      // Cleared so that a watcher started later does not inherit the old one's host before its own
      // property has been read.
      self->host = false;
      self->failure.clear();
    }
  }

  static void watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant*, gpointer data) {
    if (const std::shared_ptr<State> self = reach(data)) read_host(self);
  }

  static void read_host(const std::shared_ptr<State>& self) {
    // NO_AUTO_START keeps the question from launching a watcher, and a reply that is not of type
    // (v) arrives as an error.
    g_dbus_connection_call(
        self->bus, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", watcher_interface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, property_timeout_ms, self->cancel,
        host_read, link(self));
  }

  static void host_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Link> owned(static_cast<Link*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    const std::shared_ptr<State> self = owned->lock();
    if (reply == nullptr) {
      if (self && !cancelled(error)) {
        self->host = false;
        self->failure =
            "the StatusNotifier watcher did not say whether a host runs: " + error_text(error);
      }
      g_clear_error(&error);
      return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (self) {
      // The type is checked first, since the variant may hold anything and g_variant_get_boolean
      // accepts only a boolean.
      self->host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                   g_variant_get_boolean(value) != FALSE;
      self->failure.clear();
    }
    g_variant_unref(value);
    g_variant_unref(reply);
  }
};

TrayHostWatch::TrayHostWatch() : state_(std::make_shared<State>()) {
  g_bus_get(G_BUS_TYPE_SESSION, state_->cancel, State::bus_ready, State::link(state_));
}

TrayHostWatch::~TrayHostWatch() {
  // Callbacks of cancelled calls still run later from the loop; by then state_ is gone and their
  // links lock to null. The subscription is dropped before the bus reference it needs, and zero
  // ids mean the bus never arrived.
  g_cancellable_cancel(state_->cancel);
  if (state_->watcher_signals != 0)
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->watcher_signals);
  if (state_->name_watch != 0) g_bus_unwatch_name(state_->name_watch);
  if (state_->bus != nullptr) g_object_unref(state_->bus);
  g_object_unref(state_->cancel);
}

TrayHost TrayHostWatch::current() const {
  const State& s = *state_;
  switch (s.watcher) {
    case State::Watcher::present:
      // A present watcher with host false and no failure gets the last message, also while its
      // first read is still under way.
      if (s.host) return {true, ""};
      if (!s.failure.empty()) return {false, s.failure};
      return {false, "the StatusNotifier watcher on the session bus has no host that shows icons"};
    case State::Watcher::absent:
      if (display_has_system_tray()) return {true, ""};
      return {false,
              "no StatusNotifier watcher runs on the session bus and the display has no "
              "system tray"};
    case State::Watcher::unknown:
    default:
      // If the bus could not be opened, the watcher stays unknown and bus_ready's failure is the
      // reason given.
      if (!s.failure.empty()) return {false, s.failure};
      return {false, "the session bus has not yet said whether a tray host runs"};
  }
}

}  // namespace fernwalk
