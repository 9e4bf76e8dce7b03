// What the file operations promise on Linux beyond the common contract: the system's own
// sentences, reading a file that another descriptor keeps changing, links, the XDG folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using testing::TempFolder;

// Exercises the file operations on real files in temporary folders, with direct system calls
// setting up what the tests need: permission bits, links, a FIFO, and a descriptor that stays open
// while its file is renamed or deleted. Contents are read back through content_of, which fails the
// test when the read fails. The environment fixture is the one place that changes process-wide
// variables, and it restores them after its test.
std::string content_of(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(read_file(path, bytes)) << path;
  return bytes;
}

void append_through(int fd, const std::string& bytes) {
  // A short write counts as a failure. The ASSERT leaves only this helper, so the calling test
  // carries on after it.
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(FilesPosixTest, LastErrorTextIsTheSystemSentence) {
  // No system error has the number 123456, so that row pins the fallback text.
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EEXIST, "File exists"},
      {123456, "error 123456"},
  };
  for (const auto& c : cases) {
    // The text is taken from errno, so nothing that might change errno may come between this line
    // and the call.
    errno = c.code;
    EXPECT_EQ(last_error_text(), c.text);
  }
  for (int code = 0; code < 200; ++code) {
    errno = code;
    const std::string text = last_error_text();
    // This check must come first: for an empty text find_last_not_of gives npos and size() - 1
    // wraps round to the same value, so the comparison below would pass.
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_last_not_of("\r\n "), text.size() - 1) << code << ": " << text;
  }
}

TEST(FilesPosixTest, AtomicWriteReportsTheFailingStep) {
  TempFolder folder;
  const std::string locked = folder / "Engine.ini";
  ASSERT_TRUE(write_file(locked, "kept"));
  // On Linux a rename depends on the permissions of the folder, not on those of the target, so
  // mode 0444 does not stop it by itself. The refusal has to come from write_file_atomic.
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  ASSERT_TRUE(ensure_directory(folder / "a folder"));

  const struct {
    std::string target, error;
  } cases[] = {
      {folder / "missing/settings.json", "No such file or directory"},  // the temporary write
      {locked, "Permission denied"},  // the rename, refused even to root as on Windows
      {folder / "a folder", "Is a directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(write_file_atomic(c.target, "new", error)) << c.target;
    EXPECT_EQ(error, c.error) << c.target;
    EXPECT_FALSE(is_file(c.target + ".fernwalk.tmp")) << c.target;
  }
  EXPECT_EQ(content_of(locked), "kept");
}

TEST(FilesPosixTest, ReaderFollowsAFileThatIsAppendedRenamedAndDeleted) {
  TempFolder folder;
  const std::string path = folder / "TheIsle.log";
  const std::string moved = folder / "TheIsle-backup.log";
  // The descriptor belongs to the open file and not to its name, so later writes still reach the
  // file after the rename and even after the unlink.
  const int writer = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(writer, 0);
  std::string buffer;
  std::uint64_t size = 0;

  append_through(writer, "abc");
  ASSERT_TRUE(read_file_range(path, 0, 100, buffer, size));
  EXPECT_EQ(buffer, "abc");
  append_through(writer, "def");
  // Reading from offset 2 gives the last four of the six bytes, while size reports the whole file.
  ASSERT_TRUE(read_file_range(path, 2, 100, buffer, size));
  EXPECT_EQ(buffer, "cdef");
  EXPECT_EQ(size, 6u);

  ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
  // The old name is gone, so the read fails and size keeps the 6 of the read before.
  EXPECT_FALSE(read_file_range(path, 0, 100, buffer, size));
  EXPECT_EQ(size, 6u);
  append_through(writer, "ghi");
  ASSERT_TRUE(read_file_range(moved, 0, 100, buffer, size));
  EXPECT_EQ(buffer, "abcdefghi");

  ASSERT_EQ(::unlink(moved.c_str()), 0);
  EXPECT_FALSE(read_file_range(moved, 0, 100, buffer, size));
  append_through(writer, "jkl");  // the writer never notices the reader
  ::close(writer);
}

// While one thread reads again and again, another appends, renames the file away and back, and
// deletes and recreates it. Every read that opens the file sees a whole prefix of what was
// written, never more than the size it reported.
TEST(FilesPosixTest, ReadsSurviveConcurrentAppendRenameAndDelete) {
  TempFolder folder;
  const std::string path = folder / "TheIsle.log";
  const std::string moved = folder / "TheIsle.log.moving";
  std::string pattern;
  // The running number makes the lines differ, so bytes taken from a wrong offset do not pass for
  // a prefix.
  for (int i = 0; pattern.size() < 64 * 1024; ++i) {
    pattern += "[" + std::to_string(i) + "] LogTemp: line\r\n";
  }
  ASSERT_TRUE(write_file(path, ""));

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 150; ++round) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0) break;
      std::size_t written = 0;
      // The piece sizes run 37, 112, 337, 1012, 995 and so on, so appends end at uneven places.
      // The loop stops when the next piece would go beyond the pattern.
      for (std::size_t piece = 37; written + piece <= pattern.size();
           piece = piece * 3 % 1021 + 1) {
        if (::write(fd, pattern.data() + written, piece) != static_cast<ssize_t>(piece)) break;
        written += piece;
        // 995 is the first size divisible by 5, so the first rename comes after the fifth piece.
        // Between the two renames a reader finds nothing under path.
        if (piece % 5 == 0) {
          ::rename(path.c_str(), moved.c_str());
          ::rename(moved.c_str(), path.c_str());
        }
      }
      ::unlink(path.c_str());
      ::close(fd);
    }
    // Reached after an early break too; otherwise the reading loop would never end.
    done = true;
  });

  int opened = 0;
  bool all_prefixes = true;
  while (!done) {
    std::string buffer;
    std::uint64_t size = 0;
    // Failing to open is expected while the file is renamed or deleted, so such a read is skipped
    // and not counted.
    if (!read_file_range(path, 0, pattern.size(), buffer, size)) continue;
    ++opened;
    all_prefixes =
        all_prefixes && buffer.size() <= size && pattern.compare(0, buffer.size(), buffer) == 0;
  }
  // No ASSERT may stand between starting the thread and this join: returning early would destroy a
  // joinable std::thread, which terminates the program.
  writer.join();
  EXPECT_TRUE(all_prefixes);
  // Without one successful read, the prefix check would have passed without testing anything.
  EXPECT_GT(opened, 0);
}

// Someone who may write into a folder can plant a link where the atomic write puts its
// temporary file; the write must not send the new content through it to the file it names.
TEST(FilesPosixTest, AtomicWriteNeverWritesThroughALinkPlantedAtItsTemporary) {
  TempFolder folder;
  const std::string target = folder / "Engine.ini";
  const std::string victim = folder / "victim";
  write_file(target, "old");
  write_file(victim, "the victim's own");
  std::filesystem::create_symlink(victim, target + ".fernwalk.tmp");
  std::string error;
  ASSERT_TRUE(write_file_atomic(target, "new", error)) << error;
  EXPECT_EQ(content_of(victim), "the victim's own");
  EXPECT_EQ(content_of(target), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target + ".fernwalk.tmp")));
}

// Players keep configs in a folder of their own and link to them: the file the link names is
// edited, through a temporary beside it, and the link stays. Its permissions stay too.
TEST(FilesPosixTest, AtomicWriteThroughALinkEditsTheFileItNames) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "dotfiles/game");
  std::filesystem::create_directories(folder / "config");
  const std::string real = folder / "dotfiles/game/Engine.ini";
  write_file(real, "old");
  std::filesystem::permissions(
      real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace);
  // A relative link to a link: the chain is followed to its end.
  std::filesystem::create_symlink("../dotfiles/game/Engine.ini", folder / "config/middle");
  std::filesystem::create_symlink("middle", folder / "config/Engine.ini");
  std::string error;
  ASSERT_TRUE(write_file_atomic(folder / "config/Engine.ini", "new", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "config/Engine.ini"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "config/middle"));
  EXPECT_EQ(content_of(real), "new");
  EXPECT_EQ(std::filesystem::status(real).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(linked_file(folder / "config/Engine.ini"),
            folder / "config/../dotfiles/game/Engine.ini");
  for (const char* left :
       {"config/Engine.ini.fernwalk.tmp", "dotfiles/game/Engine.ini.fernwalk.tmp"}) {
    EXPECT_FALSE(std::filesystem::exists(folder / left)) << left;
  }
}

// Nothing but a regular file is read or copied, and nothing at the path is waited on: a FIFO
// with no writer would hang the caller for ever, a device such as /dev/zero never ends.
TEST(FilesPosixTest, OnlyRegularFilesAreReadOrCopiedAndNothingIsWaitedOn) {
  TempFolder folder;
  const std::string fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string zero = folder / "zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& path : {fifo, zero, folder.path()}) {
    SCOPED_TRACE(path);
    std::string buffer = "old";
    std::uint64_t size = 5;
    EXPECT_FALSE(read_file_range(path, 0, 100, buffer, size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(read_whole_file(path, 100, buffer), WholeRead::NotRegular);
    EXPECT_FALSE(copy_file(path, folder / "copy"));
    EXPECT_FALSE(std::filesystem::exists(folder / "copy"));
  }
  EXPECT_EQ(file_kind(fifo), FileKind::Other);
  EXPECT_EQ(file_kind(zero), FileKind::Other);
  EXPECT_EQ(file_kind(folder.path()), FileKind::Folder);
}

TEST(FilesPosixTest, ListFilesFollowsLinks) {
  TempFolder folder;
  ASSERT_TRUE(write_file(folder / "real", "12345"));
  ASSERT_TRUE(ensure_directory(folder / "dir"));
  ASSERT_EQ(::symlink("real", (folder / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink("dir", (folder / "to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (folder / "dangling").c_str()), 0);

  std::vector<FileEntry> entries = list_files(folder.path());
  std::sort(entries.begin(), entries.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  // to-dir is left out because it leads to a folder. The dangling link stays, with size 0, and
  // to-file reports the 5 bytes of its target, not the 4 of the link text.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "dangling");
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(entries[1].name, "real");
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[2].name, "to-file");
  EXPECT_EQ(entries[2].size, 5u);
}

TEST(FilesPosixTest, ReadOnlyIsTheOwnerWriteBit) {
  TempFolder folder;
  const std::string path = folder / "Engine.ini";
  ASSERT_TRUE(write_file(path, "x"));
  // In 0575 the group may write but the owner may not, so a check for just any write bit would
  // miss it. Adding 0200 gives the 0775 expected below.
  ASSERT_EQ(::chmod(path.c_str(), 0575), 0);
  EXPECT_TRUE(is_read_only(path));
  EXPECT_TRUE(clear_read_only(path));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0775u);  // only the owner's write bit was added
}

TEST(FilesPosixTest, CopyFileOntoItselfKeepsTheContent) {
  TempFolder folder;
  const std::string path = folder / "settings.json";
  ASSERT_TRUE(write_file(path, "{\"a\":1}"));
  ASSERT_EQ(::link(path.c_str(), (folder / "hard").c_str()), 0);
  // Both names lead to one file, so opening the target with truncation would empty the source
  // before it was read. The hard link shows that comparing path strings is not enough.
  EXPECT_FALSE(copy_file(path, path));
  EXPECT_FALSE(copy_file(path, folder / "hard"));
  EXPECT_EQ(content_of(path), "{\"a\":1}");
}

// Saves both variables before each test and puts them back afterwards, because the environment
// belongs to the whole process and later tests would see the changes.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer from getenv. An
      // empty optional keeps unset apart from set to nothing.
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(EnvironmentTest, LocalAppDataFolderFollowsXdg) {
  const std::optional<std::string> unset;
  // Trailing slashes are dropped. An empty or relative XDG_DATA_HOME is passed over in favour of
  // HOME, and with no usable HOME either the result is empty.
  const struct {
    std::optional<std::string> data_home, home;
    std::string folder;
  } cases[] = {
      {"/data/share", "/home/u", "/data/share"},
      {"/data/share//", "/home/u", "/data/share"},
      {"relative/share", "/home/u", "/home/u/.local/share"},
      {"", "/home/u/", "/home/u/.local/share"},
      {unset, "/home/u", "/home/u/.local/share"},
      {unset, unset, ""},
      {unset, "", ""},
  };
  for (const auto& c : cases) {
    set("XDG_DATA_HOME", c.data_home);
    set("HOME", c.home);
    EXPECT_EQ(local_app_data_folder(), c.folder)
        << c.data_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace fernwalk
