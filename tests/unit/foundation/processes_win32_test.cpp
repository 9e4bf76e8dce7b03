// Starting, waiting for and ending processes on Windows. The child is this test program itself,
// started again in a mode the environment selects.
#include "foundation/processes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/utf16.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

constexpr const char* child_report_variable = "FERNWALK_TEST_CHILD_REPORT";
constexpr const char* child_sleep_variable = "FERNWALK_TEST_CHILD_SLEEP";

std::string test_program() { return current_program_path(); }

// Sets an environment variable for the children started while it lives.
class ChildEnvironment {
 public:
  ChildEnvironment(const char* name, const std::string& value) : name_(name) {
    SetEnvironmentVariableA(name_, value.c_str());
  }
  ~ChildEnvironment() { SetEnvironmentVariableA(name_, nullptr); }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

 private:
  const char* name_;
};

// The child's side: skipped in a normal run. Writes the arguments it received (as the system
// splits them) to the report file, one per line, then sleeps when asked to.
TEST(ProcessControlChild, ReportsItsArguments) {
  const char* report = std::getenv(child_report_variable);
  const char* sleep = std::getenv(child_sleep_variable);
  if (report == nullptr && sleep == nullptr) GTEST_SKIP() << "runs only as a started child";
  if (report != nullptr) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string lines;
    for (int i = 1; i < count; ++i) {
      lines +=
          wide_to_utf8(reinterpret_cast<const char16_t*>(arguments[i]), InvalidUnicode::Replace) +
          "\n";
    }
    LocalFree(arguments);
    write_file(report, lines);
  }
  if (sleep != nullptr) Sleep(30000);
}

const std::string child_filter = "--gtest_filter=ProcessControlChild.ReportsItsArguments";

TEST(ProcessControlWin32Test, ArgumentsArriveUnchanged) {
  testing::TempFolder folder;
  const std::string report = join_path(folder.path(), "arguments.txt");
  ChildEnvironment environment(child_report_variable, report);
  const std::vector<std::string> arguments = {
      child_filter,
      "--updated",
      "1234",
      "with space",
      "",
      "quote\"inside",
      "C:\\folder with space\\",
      "back\\\\slashes\\\"quote",
      "\xc3\xbc"
      "ber-\xe6\x97\xa5",  // über-日
  };
  ProcessId pid = 0;
  std::uint32_t error = 0;
  ASSERT_TRUE(start_process(test_program(), arguments, false, pid, error)) << error;
  EXPECT_NE(pid, 0u);
  ASSERT_TRUE(wait_for_process_exit(pid, 30000));

  std::string expected;
  for (const std::string& argument : arguments) expected += argument + "\n";
  std::string received;
  ASSERT_TRUE(read_file(report, received));
  EXPECT_EQ(received, expected);
}

TEST(ProcessControlWin32Test, WaitsForAndEndsAnotherProcess) {
  ChildEnvironment environment(child_sleep_variable, "1");
  ProcessId pid = 0;
  std::uint32_t error = 0;
  ASSERT_TRUE(start_process(test_program(), {child_filter}, false, pid, error)) << error;
  EXPECT_FALSE(wait_for_process_exit(pid, 200));
  EXPECT_TRUE(terminate_process(pid));
  EXPECT_TRUE(wait_for_process_exit(pid, 10000));
}

TEST(ProcessControlWin32Test, RefusalsAndMissingThings) {
  ProcessId pid = 77;
  std::uint32_t error = 0;
  testing::TempFolder folder;
  EXPECT_FALSE(start_process(join_path(folder.path(), "missing.exe"), {}, false, pid, error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(pid, 77u);

  EXPECT_FALSE(terminate_process(current_process_id()));
  EXPECT_FALSE(terminate_process(0));
  // Process ids are multiples of four on Windows: this one never names a process.
  EXPECT_TRUE(wait_for_process_exit(0xFFFFFFF1u, 1000));
  EXPECT_FALSE(terminate_process(0xFFFFFFF1u));
}

TEST(ProcessControlWin32Test, ProgramPathIsThisTestProgram) {
  const std::string path = current_program_path();
  EXPECT_TRUE(is_file(path)) << path;
  const std::string name = "unit_foundation_processes_win32_test.exe";
  ASSERT_GE(path.size(), name.size());
  EXPECT_EQ(path.substr(path.size() - name.size()), name);
}

}  // namespace
}  // namespace fernwalk
