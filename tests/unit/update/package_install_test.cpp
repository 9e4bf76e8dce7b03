#include "update/package_install.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fernwalk {
namespace {

TEST(InstalledByPackageManager, TheSystemsFoldersOrAPackagesFileButNotThePlayersOwnCopy) {
  const std::set<std::string> packaged{"/opt/fernwalk/fernwalk"};
  const auto owned = [&packaged](const std::string& path) { return packaged.contains(path); };
  const struct {
    const char* path;
    bool installed;
  } cases[] = {
      {"/usr/bin/fernwalk", true},  // a .deb's place, whatever the database says
      {"/usr/games/fernwalk", true},
      {"/opt/fernwalk/fernwalk", true},        // a package's file elsewhere
      {"/usr/local/bin/fernwalk", false},      // the administrator's own copy
      {"/home/player/Games/fernwalk", false},  // the player's own folder
      {"/home/player/usr/bin/fernwalk", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installed_by_package_manager(c.path, owned), c.installed) << c.path;
  }
  EXPECT_FALSE(installed_by_package_manager("/opt/other/fernwalk", nullptr));
}

}  // namespace
}  // namespace fernwalk
