// The process list as the game detection uses it: image names, compared without regard to case.
#include "foundation/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace fernwalk {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(ProcessesTest, ListsThisTestByItsImageName) {
  // Windows names the image with its ".exe"; Linux has the bare file name.
  const std::string own = "UNIT_FOUNDATION_PROCESSES_TEST";
  const std::vector<std::string> names = running_process_image_names();
  ASSERT_FALSE(names.empty());
  const bool found = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return lower(name) == lower(own) || lower(name) == lower(own + ".EXE");
  });
  EXPECT_TRUE(found);
}

// The overlay finds the game by name and checks a window's process by id: both agree with the
// list, and a process that is not there has no name and no id.
TEST(ProcessesTest, NamesAProcessByItsIdAsTheListDoes) {
  const ProcessId self = current_process_id();
  const std::vector<RunningProcess> processes = running_processes();
  const auto listed =
      std::find_if(processes.begin(), processes.end(),
                   [&](const RunningProcess& process) { return process.id == self; });
  ASSERT_NE(listed, processes.end());
  EXPECT_EQ(process_image_name(self), listed->image_name);
  EXPECT_NE(first_process_named(lower(listed->image_name)), 0u);

  EXPECT_EQ(first_process_named("no-such-program.exe"), 0u);
  EXPECT_EQ(process_image_name(0), "");
  // Far above any process id either system hands out.
  EXPECT_EQ(process_image_name(0xFFFFFFF0u), "");
}

TEST(ProcessesTest, CurrentProcessIdIsStable) {
  EXPECT_NE(current_process_id(), 0u);
  EXPECT_EQ(current_process_id(), current_process_id());
}

}  // namespace
}  // namespace fernwalk
