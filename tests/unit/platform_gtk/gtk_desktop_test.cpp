#include "platform/gtk/gtk_desktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/diagnostic_log.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "unit/platform_gtk/gtk_test_support.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable (or unsets it with nullptr) for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GtkDesktop, InitWithoutADisplaySaysSoAndDoesNotWait) {
  ScopedVariable display("DISPLAY", nullptr);
  std::string error;
  EXPECT_FALSE(init_gtk(error));
  EXPECT_NE(error.find("DISPLAY"), std::string::npos) << error;
}

TEST(GtkDesktop, TheTrayHintIsLoggedWhenNoNotificationCanBeShown) {
  FERNWALK_REQUIRE_DISPLAY();
  fernwalk::testing::TempFolder temp;
  set_log_path(temp / "helper.log");
  auto loop = GtkLoop::create();
  GtkDesktop desktop(loop);
  {
    // No session bus at all: logged at once.
    ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_TRUE(desktop.add_tray_icon(temp / "icons", "Fernwalk", {{100, "Show"}, {0, ""}}, {}));
    desktop.show_tray_hint("First", "without a bus");
    EXPECT_NE(read_text(temp / "helper.log").find("First: without a bus"), std::string::npos);
  }
  {
    // A bus that cannot be reached: the call returns at once and the failure is logged later.
    ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp / "no-bus")).c_str());
    desktop.show_tray_hint("Second", "bus unreachable");
    EXPECT_EQ(read_text(temp / "helper.log").find("Second"), std::string::npos);
    EXPECT_TRUE(testing::run_until([&] {
      return read_text(temp / "helper.log").find("Second: bus unreachable") != std::string::npos;
    }));
  }
  desktop.remove_tray_icon();
  set_log_path("");
}

TEST(GtkDesktop, TheTrayIconFileIsWrittenOnlyWhenItsBytesDiffer) {
  FERNWALK_REQUIRE_DISPLAY();
  fernwalk::testing::TempFolder temp;
  // A bus that is named but never answers: the icon is made, and its file written.
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp / "no-bus")).c_str());
  auto loop = GtkLoop::create();
  GtkDesktop desktop(loop);
  const std::string file = temp / "icons/fernwalk.png";
  const auto add_icon = [&] {
    desktop.remove_tray_icon();
    return desktop.add_tray_icon(temp / "icons", "Fernwalk", {{100, "Show"}}, {});
  };
  const auto inode = [&] {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  ASSERT_TRUE(add_icon());
  const std::string picture = read_text(file);
  ASSERT_EQ(picture.substr(0, 4), "\x89PNG");

  // The next start finds it as it was and leaves the file alone.
  const ino_t written = inode();
  ASSERT_TRUE(add_icon());
  EXPECT_EQ(inode(), written);

  // A file cut short, or one with more after the same bytes, is replaced whole.
  for (const std::string& wrong : {picture.substr(0, 20), picture + "more"}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << wrong;
    ASSERT_TRUE(add_icon());
    EXPECT_EQ(read_text(file), picture);
  }
  desktop.remove_tray_icon();
}

// A session bus of the test's own, with a stand-in StatusNotifier watcher on it.
TEST(GtkDesktop, TheTrayHostIsFollowedOnTheSessionBus) {
  FERNWALK_REQUIRE_DISPLAY();
  fernwalk::testing::TempFolder temp;
  using fernwalk::testing::ChildProcess;
  using fernwalk::testing::environment_with;
  ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                      environment_with({}, {}));
  const auto address_line = daemon.wait_for_text("unix:", 20s);
  ASSERT_TRUE(address_line) << "no dbus-daemon: " << daemon.error_text();
  const std::string address = daemon.line(*address_line);
  ScopedVariable bus_address("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  // The process's one connection to "the session bus" may still be a failing attempt of an
  // earlier test, on its address: asked again until it is this bus.
  GDBusConnection* bus = nullptr;
  ASSERT_TRUE(testing::run_until([&] {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus != nullptr;
  }));
  // The bus goes before the test program does: it must not end the program when it closes.
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  const auto start_watcher = [&] {
    auto watcher = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", FERNWALK_SOURCE_DIR "/tools/tray-host.py"},
        environment_with({"DBUS_SESSION_BUS_ADDRESS=" + address}, {}));
    EXPECT_TRUE(watcher->wait_for_text("ready", 20s)) << watcher->error_text();
    return watcher;
  };
  auto watcher = start_watcher();

  auto loop = GtkLoop::create();
  GtkDesktop desktop(loop);
  EXPECT_FALSE(desktop.tray_host().present);  // no icon yet
  ASSERT_TRUE(desktop.add_tray_icon(temp / "icons", "Fernwalk", {{100, "Show"}}, {}));
  const auto reason_has = [&](const char* words) {
    const TrayHost now = desktop.tray_host();
    return !now.present && now.absent_because.find(words) != std::string::npos;
  };
  EXPECT_TRUE(testing::run_until([&] { return desktop.tray_host().present; }));

  // The host goes and comes back while the watcher stays.
  watcher->send_line("host off");
  EXPECT_TRUE(testing::run_until([&] { return reason_has("has no host"); }))
      << desktop.tray_host().absent_because;
  watcher->send_line("host on");
  EXPECT_TRUE(testing::run_until([&] { return desktop.tray_host().present; }));

  // No watcher at all: the library's fallback icon needs the display's system tray.
  watcher->close_input();
  EXPECT_TRUE(watcher->wait_for_exit(20s));
  EXPECT_TRUE(testing::run_until([&] { return reason_has("no StatusNotifier watcher"); }))
      << desktop.tray_host().absent_because;
  GtkWidget* tray = gtk_invisible_new();
  gtk_widget_realize(tray);
  // The test display has one screen, number 0.
  ASSERT_TRUE(gdk_selection_owner_set(gtk_widget_get_window(tray),
                                      gdk_atom_intern("_NET_SYSTEM_TRAY_S0", FALSE),
                                      GDK_CURRENT_TIME, TRUE));
  EXPECT_TRUE(desktop.tray_host().present);
  gtk_widget_destroy(tray);

  // A watcher that starts later is found.
  watcher = start_watcher();
  EXPECT_TRUE(testing::run_until([&] { return desktop.tray_host().present; }));

  desktop.remove_tray_icon();
  EXPECT_FALSE(desktop.tray_host().present);
  watcher.reset();
  g_object_unref(bus);
}

}  // namespace
}  // namespace fernwalk
