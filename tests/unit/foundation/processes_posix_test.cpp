// Linux image names: a game started through Proton shows its Windows .exe in argv[0].
#include "foundation/processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace fernwalk {
namespace {

// A child running `program` (a copy of sleep) under the given argv[0]; ended when the test is
// done.
class Sleeper {
 public:
  Sleeper(const std::string& program, std::string argv0) : argv0_(std::move(argv0)) {
    char seconds[] = "30";
    char* argv[] = {argv0_.data(), seconds, nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~Sleeper() {
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  bool started() const { return pid_ != 0; }

 private:
  std::string argv0_;
  pid_t pid_ = 0;
};

bool listed(const std::string& name) {
  const std::vector<std::string> names = running_process_image_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ProcessesPosixTest, ImageNameIsTheLastPartOfArgv0) {
  // A copy of sleep under a name no other process has, for the kernel's short name.
  testing::TempFolder folder;
  const std::string program = folder / "fwk-sleeper";
  std::filesystem::copy_file("/bin/sleep", program);
  const struct {
    std::string argv0, image_name;
  } cases[] = {
      // What Proton's wine shows for the game.
      {"Z:\\games\\The Isle\\TheIsle\\Binaries\\Win64\\TheIsleClient-Win64-Shipping.exe",
       "TheIsleClient-Win64-Shipping.exe"},
      {"C:/Program Files/Fernwalk/FernwalkProbe.exe", "FernwalkProbe.exe"},
      {"/opt/fernwalk-probe/bin/fernwalk-probe-sleeper", "fernwalk-probe-sleeper"},
      // No usable argv[0]: the kernel's short name of the program.
      {"", "fwk-sleeper"},
  };
  for (const auto& c : cases) {
    Sleeper child(program, c.argv0);
    ASSERT_TRUE(child.started()) << c.argv0;
    EXPECT_TRUE(listed(c.image_name)) << c.argv0;
  }
}

TEST(ProcessesPosixTest, CurrentProcessIdIsGetpid) {
  EXPECT_EQ(current_process_id(), static_cast<std::uint32_t>(getpid()));
}

}  // namespace
}  // namespace fernwalk
