#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_folder.h"
#include "update/package_install.h"

namespace fernwalk {
namespace {

// The system's package database is asked through dpkg's own tool: a file of a package is owned,
// one of nobody's is not, and a path that would be a pattern is never asked about.
TEST(PackageDatabase, KnowsThePackagesFilesOnly) {
  if (access("/usr/bin/dpkg-query", X_OK) != 0) GTEST_SKIP() << "no dpkg here";
  EXPECT_TRUE(file_owned_by_package("/usr/bin/dpkg-query"));
  const testing::TempFolder folder;
  EXPECT_FALSE(file_owned_by_package(folder / "fernwalk"));
  EXPECT_FALSE(file_owned_by_package("/usr/bin/dpkg-quer*"));
  EXPECT_FALSE(file_owned_by_package("usr/bin/dpkg-query"));
}

}  // namespace
}  // namespace fernwalk
