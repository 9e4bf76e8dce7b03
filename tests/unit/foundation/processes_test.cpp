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

TEST(ProcessesTest, CurrentProcessIdIsStable) {
  EXPECT_NE(current_process_id(), 0u);
  EXPECT_EQ(current_process_id(), current_process_id());
}

}  // namespace
}  // namespace fernwalk
