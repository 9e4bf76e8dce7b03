// A settings.json that exists but cannot be read must never be lost to the next save. The files
// here are real and stay unreadable for the superuser too (a file without read permission
// would not stop the tests when they run as root): a Unix-domain socket, which cannot be
// opened, and a link to a kernel file that reads shorter than its size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "bridge/app_state.h"
#include "foundation/diagnostic_log.h"
#include "foundation/settings.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using testing::file_bytes;
using ::testing::HasSubstr;

class UnreadableSettings : public ::testing::Test {
 protected:
  void SetUp() override { set_log_path(folder / "helper.log"); }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    set_log_path("");
  }

  void put_socket_in_place() {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(file.settings_path.size(), sizeof address.sun_path);
    file.settings_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  static bool is_socket(const std::string& path) {
    return std::filesystem::is_socket(std::filesystem::symlink_status(path));
  }
  std::string log() { return file_bytes(folder / "helper.log"); }

  testing::TempFolder folder;
  SettingsFile file = make_settings_file(folder.path());
  AppState state;
  int socket_ = -1;
};

TEST_F(UnreadableSettings, AreKeptAsideBeforeTheFirstSaveWritesInTheirPlace) {
  put_socket_in_place();
  Settings loaded = load_settings(file);
  EXPECT_TRUE(file.first_run);
  EXPECT_EQ(settings_json(loaded), settings_json(Settings{}));
  EXPECT_TRUE(is_socket(file.settings_path + ".unreadable"));

  loaded.OverlaySize = 200;
  save_settings(file, loaded);
  EXPECT_TRUE(is_socket(file.settings_path + ".unreadable"));
  EXPECT_EQ(file_bytes(file.settings_path), settings_json(loaded));
  EXPECT_THAT(
      log(),
      HasSubstr(" Settings could not be read (it is not a regular file); the file was kept as " +
                file.settings_path + ".unreadable\r\n"));
}

TEST_F(UnreadableSettings, ThatCannotBeKeptAsideAreNeverWrittenOver) {
  put_socket_in_place();
  // The name for the copy is taken by one kept earlier, which must not be lost either.
  testing::put_file(file.settings_path + ".unreadable", "kept by an earlier run");
  Settings loaded = load_settings(file);
  EXPECT_TRUE(file.first_run);
  EXPECT_EQ(settings_json(loaded), settings_json(Settings{}));

  for (int save = 0; save < 2; ++save) save_settings(file, loaded);
  EXPECT_TRUE(is_socket(file.settings_path));
  EXPECT_EQ(file_bytes(file.settings_path + ".unreadable"), "kept by an earlier run");
  EXPECT_THAT(log(),
              HasSubstr(" Settings could not be read (it is not a regular file), nor kept as " +
                        file.settings_path + ".unreadable ("));
  EXPECT_THAT(log(), HasSubstr("); they will not be saved while Fernwalk runs\r\n"));
  EXPECT_THAT(log(), ::testing::Not(HasSubstr("Saving settings failed")));
}

// A settings.json that is a FIFO would hang the start for ever, and one that links to /dev/zero
// had no end to its "damaged" copy. Neither is a settings file: it is moved aside unread, and no
// copy is made of it.
TEST_F(UnreadableSettings, ThatAreNoRegularFileAreMovedAsideUnread) {
  const auto make_fifo = [](const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  };
  const auto link_to_zero = [](const std::string& path) {
    std::filesystem::create_symlink("/dev/zero", path);
  };
  for (const auto& put_in_place : {std::function<void(const std::string&)>(make_fifo),
                                   std::function<void(const std::string&)>(link_to_zero)}) {
    testing::TempFolder lane;
    SettingsFile lane_file = make_settings_file(lane.path());
    put_in_place(lane_file.settings_path);
    Settings loaded = load_settings(lane_file);
    EXPECT_TRUE(lane_file.first_run);
    EXPECT_FALSE(std::filesystem::exists(lane_file.settings_path + ".damaged"));
    EXPECT_TRUE(std::filesystem::exists(
        std::filesystem::symlink_status(lane_file.settings_path + ".unreadable")));
    save_settings(lane_file, loaded);
    EXPECT_EQ(file_bytes(lane_file.settings_path), settings_json(loaded));
  }
  EXPECT_THAT(log(), HasSubstr(" Settings could not be read (it is not a regular file); the file "
                               "was kept as "));
}

// A read that ends early (as a region locked by another program reads on Windows) is not taken
// for a damaged file, whose copy could fail as well before the save replaced it.
TEST_F(UnreadableSettings, ThatReadShortAreKeptAsideToo) {
  const std::string short_reader = "/sys/devices/system/cpu/online";
  std::error_code error;
  const auto claimed = std::filesystem::file_size(short_reader, error);
  if (error || claimed <= file_bytes(short_reader).size()) {
    GTEST_SKIP() << short_reader << " does not read short here";
  }
  std::filesystem::create_symlink(short_reader, file.settings_path);
  Settings loaded = load_settings(file);
  EXPECT_TRUE(file.first_run);
  EXPECT_FALSE(std::filesystem::exists(file.settings_path + ".damaged"));

  save_settings(file, loaded);
  EXPECT_EQ(std::filesystem::read_symlink(file.settings_path + ".unreadable", error), short_reader);
  EXPECT_EQ(file_bytes(file.settings_path), settings_json(loaded));
}

}  // namespace
}  // namespace fernwalk
