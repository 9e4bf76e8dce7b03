// The fernwalk command runs its windowed program from memory. Tried here with this test program
// as the carried one: started through run_carried_program, it runs one test that writes down
// what it sees of itself.
#include "app/windowed_launch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/processes.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

constexpr const char* report_variable = "FERNWALK_TEST_CARRIED_REPORT";

// Runs only as the carried program.
TEST(CarriedProgram, WritesDownWhatItSeesOfItself) {
  const char* report = std::getenv(report_variable);
  if (report == nullptr) GTEST_SKIP() << "runs as the carried program only";
  std::string exe(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
  exe.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  ASSERT_TRUE(write_file(report, current_program_path() + "\n" + exe));
}

TEST(CarriedProgram, RunsInThePlaceOfTheCommandAndKnowsTheCommandsFile) {
  testing::TempFolder folder;
  const std::string report = folder / "report.txt";
  const std::string command = current_program_path();
  const std::string bytes = testing::file_bytes(command);
  ASSERT_FALSE(bytes.empty());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv(report_variable, report.c_str(), 1);
    std::string filter = "--gtest_filter=CarriedProgram.WritesDownWhatItSeesOfItself";
    std::string name = command;
    char* argv[] = {name.data(), filter.data(), nullptr};
    _exit(run_carried_program({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                              argv));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string seen = testing::file_bytes(report);
  const std::size_t line_end = seen.find('\n');
  ASSERT_NE(line_end, std::string::npos) << seen;
  EXPECT_EQ(seen.substr(0, line_end), command);  // what an update replaces and a restart runs
  EXPECT_TRUE(seen.substr(line_end + 1).starts_with("/memfd:")) << seen;
}

}  // namespace
}  // namespace fernwalk
