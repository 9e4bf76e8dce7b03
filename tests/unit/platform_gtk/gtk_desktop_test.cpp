#include "platform/gtk/gtk_desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/diagnostic_log.h"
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

}  // namespace
}  // namespace fernwalk
