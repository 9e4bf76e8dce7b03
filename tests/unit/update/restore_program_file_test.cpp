// What the next start finds after an update cut short between setting the running file aside
// and putting the new one in place, with real files (on Windows too, where it matters most).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "update/take_over.h"

namespace fernwalk {
namespace {

TEST(RestoreMissingProgramFile, PutsAVersionBackFromWhatAnUpdateLeft) {
  const struct {
    const char* what;
    std::vector<std::string> files;  // name=content
    const char* running;             // the copy that starts
    std::string program;             // what "fernwalk" holds afterwards ("" none)
    std::set<std::string> left;      // every file afterwards
  } cases[] = {
      {"cut between the renames",
       {"fernwalk.new=new", "fernwalk.old=old"},
       "fernwalk",
       "new",
       {"fernwalk", "fernwalk.old"}},
      {"only the previous version", {"fernwalk.old-2=old"}, "fernwalk", "old", {"fernwalk"}},
      {"started as the new file",
       {"fernwalk.new=new", "fernwalk.old=old"},
       "fernwalk.new",
       "new",
       {"fernwalk", "fernwalk.new", "fernwalk.old"}},
      {"nothing missing",
       {"fernwalk=current", "fernwalk.new=new"},
       "fernwalk",
       "current",
       {"fernwalk", "fernwalk.new"}},
      {"nothing to put back", {"other=x"}, "fernwalk", "", {"other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder;
    for (const std::string& file : c.files) {
      const auto at = file.find('=');
      testing::put_file(folder / file.substr(0, at), file.substr(at + 1));
    }
    const std::string line = restore_missing_program_file(folder / c.running);
    EXPECT_EQ(testing::file_bytes(folder / "fernwalk"), c.program);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(line.empty(), c.program.empty() || std::string(c.what) == "nothing missing") << line;
  }
}

}  // namespace
}  // namespace fernwalk
