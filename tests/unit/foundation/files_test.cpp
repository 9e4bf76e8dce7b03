// The file operations as every platform must offer them, on real files in a fresh folder.
#include "foundation/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/utf16.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Returns a string because adding a bare char to a literal such as "C:\\a" would move a pointer
// instead of joining text.
std::string sep() { return std::string(1, path_separator()); }

// Uses EXPECT since gtest's ASSERT macros cannot be used in a function that returns a value. A
// failed read is reported with its path, and the test then goes on with whatever the buffer holds.
std::string content_of(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(read_file(path, bytes)) << path;
  return bytes;
}

// Removes the three write bits and keeps the other permissions. This overload of fs::permissions
// throws on failure, so a file that could not be locked fails the test rather than weakening it.
void make_read_only(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

TEST(PathsTest, JoinPath) {
  // A separator is added unless the folder is empty or already ends in a slash of either kind,
  // whatever the platform: "C:\\a\\" and "x" give "C:\\a\\x" everywhere. An empty name still gets
  // the separator.
  const struct {
    std::string folder, name, joined;
  } cases[] = {
      {"", "x", "x"},
      {"C:\\a", "x", "C:\\a" + sep() + "x"},
      {"C:\\a\\", "x", "C:\\a\\x"},
      {"/home/u/", "x", "/home/u/x"},
      {"/home/u", "helper.log", "/home/u" + sep() + "helper.log"},
      {"a", "/b\\c", "a" + sep() + "/b\\c"},  // the name is never inspected
      {"a", "", "a" + sep()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
  }
}

TEST(PathsTest, ParentFolder) {
  // The cut is at the last slash of either kind, and that slash is dropped: "a/b\\c" gives "a/b".
  // As a result "/x" gives "", the same answer as a bare name like "b.ini", so callers cannot tell
  // the root from no folder.
  const struct {
    std::string path, parent;
  } cases[] = {
      {"C:\\a\\b.ini", "C:\\a"}, {"b.ini", ""},     {"", ""},           {"C:\\a\\", "C:\\a"},
      {"/home/u/x", "/home/u"},  {"a/b\\c", "a/b"}, {"a\\b/c", "a\\b"}, {"/x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
  }
}

TEST(FilesTest, KindsOfPath) {
  TempFolder folder;
  const std::string file = folder / "file.txt";
  const std::string locked = folder / "locked.txt";
  ASSERT_TRUE(write_file(file, "x"));
  ASSERT_TRUE(write_file(locked, "x"));
  make_read_only(locked);

  // A missing path answers false to all three questions, also when its parent is missing, so a
  // false from is_read_only does not prove that the file exists.
  const struct {
    std::string path;
    bool file, directory, read_only;
  } cases[] = {
      {folder / "missing", false, false, false},
      {folder / "missing/deeper", false, false, false},
      {file, true, false, false},
      {locked, true, false, true},
      {folder.path(), false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_file(c.path), c.file) << c.path;
    EXPECT_EQ(is_directory(c.path), c.directory) << c.path;
    EXPECT_EQ(is_read_only(c.path), c.read_only) << c.path;
  }

  EXPECT_FALSE(clear_read_only(folder / "missing"));
  EXPECT_TRUE(clear_read_only(locked));
  EXPECT_FALSE(is_read_only(locked));
  // A real write shows that the file is writable again, not merely reported as such.
  EXPECT_TRUE(write_file(locked, "y"));
}

TEST(FilesTest, ReadFileRange) {
  TempFolder folder;
  const std::string path = folder / "ten.bin";
  ASSERT_TRUE(write_file(path, "0123456789"));

  // The range is clipped to the file: offset 8 with a count of 100 gives "89". Starting at or past
  // the end is a success with no bytes, not an error. The count of 1 << 62 rules out reserving
  // max_count bytes up front.
  const struct {
    std::uint64_t offset, max_count;
    std::string bytes;
  } cases[] = {
      {0, 4, "0123"}, {3, 4, "3456"}, {8, 100, "89"}, {0, 1ull << 62, "0123456789"},
      {10, 5, ""},    {25, 5, ""},    {0, 0, ""},     {4, 0, ""},
  };
  for (const auto& c : cases) {
    // Starts filled to show that the output is replaced, not appended to, even when the range is
    // empty.
    std::string buffer = "left over";
    std::uint64_t size = 0;
    EXPECT_TRUE(read_file_range(path, c.offset, c.max_count, buffer, size)) << c.offset;
    EXPECT_EQ(buffer, c.bytes) << c.offset << "/" << c.max_count;
    // This is the size of the whole file, not the number of bytes returned, so a caller can
    // compare it with its own offset.
    EXPECT_EQ(size, 10u);
  }

  // A path that cannot be opened as a file: false, and the size output is left alone.
  for (const std::string& unreadable : {folder / "missing.bin", folder.path()}) {
    std::string buffer = "left over";
    // A marker value no read here would produce, so an untouched output can be told from one reset
    // to zero. The buffer, by contrast, is emptied on failure.
    std::uint64_t size = 777;
    EXPECT_FALSE(read_file_range(unreadable, 0, 10, buffer, size)) << unreadable;
    EXPECT_EQ(size, 777u);
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(FilesTest, ReadsLargeFilesAcrossPieces) {
  TempFolder folder;
  const std::string path = folder / "large.bin";
  // Three MiB and 17 bytes, so the file does not end on a MiB boundary and the last piece is a
  // short one.
  std::string pattern(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The values repeat every 251 bytes, an odd length that never lines up with a power of two. A
    // block skipped, doubled or swapped at such a size therefore shifts the pattern and fails the
    // comparison.
    pattern[i] = static_cast<char>((i * 131) % 251);
  }
  ASSERT_TRUE(write_file(path, pattern));

  std::string buffer;
  std::uint64_t size = 0;
  // From offset 5 this asks for five bytes more than remain, so the result is the pattern without
  // its first five bytes, while size still reports the full length.
  ASSERT_TRUE(read_file_range(path, 5, pattern.size(), buffer, size));
  EXPECT_EQ(size, pattern.size());
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(buffer == pattern.substr(5));
  // Runs from 3 bytes before the 1 MiB mark to 3 bytes past the 2 MiB mark, so it crosses both
  // boundaries in one read.
  ASSERT_TRUE(read_file_range(path, (1 << 20) - 3, (1 << 20) + 6, buffer, size));
  EXPECT_TRUE(buffer == pattern.substr((1 << 20) - 3, (1 << 20) + 6));
  EXPECT_TRUE(content_of(path) == pattern);
}

TEST(FilesTest, WriteFileCreatesAndTruncates) {
  TempFolder folder;
  const std::string path = folder / "data.bin";
  // The explicit length keeps the bytes after the embedded zero. The line break and the FFh byte
  // would expose any text-mode translation.
  const std::string binary("a\0b\r\n\xff", 6);
  EXPECT_TRUE(write_file(path, binary));
  EXPECT_EQ(content_of(path), binary);
  EXPECT_TRUE(write_file(path, "x"));
  EXPECT_EQ(content_of(path), "x");
  // Empty content leaves an empty file behind; it does not remove the file.
  EXPECT_TRUE(write_file(path, ""));
  EXPECT_TRUE(is_file(path));
  EXPECT_EQ(content_of(path), "");
  // Parent folders are not created on the way; that is the job of ensure_directory.
  EXPECT_FALSE(write_file(folder / "missing/data.bin", "x"));
}

TEST(FilesTest, AppendFileCreatesThenAppends) {
  TempFolder folder;
  const std::string path = folder / "log.txt";
  EXPECT_TRUE(append_file(path, "one\r\n"));
  EXPECT_TRUE(append_file(path, "two\r\n"));
  EXPECT_EQ(content_of(path), "one\r\ntwo\r\n");
  EXPECT_FALSE(append_file(folder / "missing/log.txt", "x"));
}

TEST(FilesTest, AtomicWriteReplacesTarget) {
  TempFolder folder;
  const std::string path = folder / "settings.json";
  std::string error;
  ASSERT_TRUE(write_file_atomic(path, "first", error));
  ASSERT_TRUE(write_file_atomic(path, "second, longer", error));
  EXPECT_EQ(content_of(path), "second, longer");
  // The temporary is the target's full name plus this suffix, and a successful write leaves none
  // behind.
  EXPECT_FALSE(is_file(path + ".fernwalk.tmp"));
  EXPECT_TRUE(error.empty());

  // A temporary file left by a crash is simply replaced.
  ASSERT_TRUE(write_file(path + ".fernwalk.tmp", "stale"));
  ASSERT_TRUE(write_file_atomic(path, "third", error));
  EXPECT_EQ(content_of(path), "third");
  EXPECT_FALSE(is_file(path + ".fernwalk.tmp"));
}

TEST(FilesTest, AtomicWriteFailuresLeaveTargetAsItWas) {
  TempFolder folder;
  std::string error;

  // The folder is missing: the temporary write fails and nothing is created.
  const std::string nowhere = folder / "missing/settings.json";
  EXPECT_FALSE(write_file_atomic(nowhere, "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(is_directory(folder / "missing"));
  EXPECT_TRUE(fs::is_empty(folder.path()));

  // A read-only target may not be replaced: the rename fails, the temporary file goes.
  const std::string locked = folder / "Engine.ini";
  ASSERT_TRUE(write_file(locked, "[Core.Log]\r\n"));
  make_read_only(locked);
  // Cleared because the first failure filled it; otherwise the check for a message below would
  // pass on the old text.
  error.clear();
  EXPECT_FALSE(write_file_atomic(locked, "changed", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(content_of(locked), "[Core.Log]\r\n");
  // The refused write must not lift the read-only state either.
  EXPECT_TRUE(is_read_only(locked));
  EXPECT_FALSE(is_file(locked + ".fernwalk.tmp"));
}

// A killed write's temporary, read-only as a player's backup tool may leave it, never stops the
// next write nor takes its content: the temporary is made anew each time.
TEST(FilesTest, AtomicWriteStartsItsTemporaryAnew) {
  TempFolder folder;
  const std::string target = folder / "settings.json";
  const std::string temporary = target + ".fernwalk.tmp";
  // The length matters: if the old temporary were reused without being cut, its tail would follow
  // "new" in the target.
  write_file(temporary, "stale bytes of a killed write, longer than the new content");
  std::filesystem::permissions(temporary, std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  std::string error;
  ASSERT_TRUE(write_file_atomic(target, "new", error)) << error;
  EXPECT_EQ(content_of(target), "new");
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

// Another program's edit that lands while the new content is being written wins: nothing is
// replaced, and the caller can redo its edit on what is there now.
TEST(FilesTest, ConditionalAtomicWriteGivesUpOnAChangedTarget) {
  TempFolder folder;
  const std::string target = folder / "Engine.ini";
  write_file(target, "as read");
  std::string error;
  // The callback's false alone yields TargetChanged, and what it wrote to the target stays. With a
  // callback that returns true, the same call further down replaces the content.
  EXPECT_EQ(write_file_atomic_if(
                target, "ours",
                [&] {
                  write_file(target, "another program's");
                  return false;
                },
                error),
            AtomicWrite::TargetChanged);
  EXPECT_EQ(content_of(target), "another program's");
  EXPECT_FALSE(std::filesystem::exists(target + ".fernwalk.tmp"));
  EXPECT_EQ(write_file_atomic_if(
                target, "ours", [] { return true; }, error),
            AtomicWrite::Written);
  EXPECT_EQ(content_of(target), "ours");
}

TEST(FilesTest, WholeReadsHaveABound) {
  TempFolder folder;
  const std::string path = folder / "file";
  std::string bytes = "old";
  EXPECT_EQ(read_whole_file(path, 10, bytes), WholeRead::Missing);
  write_file(path, "0123456789");
  EXPECT_EQ(read_whole_file(path, 10, bytes), WholeRead::Read);
  EXPECT_EQ(bytes, "0123456789");
  // The bound is inclusive: ten bytes pass a limit of 10 and fail a limit of 9. The buffer is
  // emptied on TooLarge, so the earlier content cannot be mistaken for a result.
  EXPECT_EQ(read_whole_file(path, 9, bytes), WholeRead::TooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(read_whole_file(folder.path(), 10, bytes), WholeRead::NotRegular);
}

TEST(FilesTest, LeftoverTemporariesAreRemovedAndNothingElse) {
  TempFolder folder;
  for (const char* name :
       {"a.fernwalk.tmp", "settings.json.fernwalk.tmp", "a.tmp", "fernwalk.tmp.x"}) {
    write_file(folder / name, "x");
  }
  // A folder whose name ends in the suffix must survive, as must names that only contain or
  // resemble it. That leaves two files to count.
  std::filesystem::create_directory(folder / "folder.fernwalk.tmp");
  EXPECT_EQ(remove_leftover_temporaries(folder.path()), 2);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.tmp", "fernwalk.tmp.x", "folder.fernwalk.tmp"}));
}

TEST(FilesTest, MoveFileNeverReplaces) {
  TempFolder folder;
  const std::string from = folder / "helper.log";
  const std::string to = folder / "helper.log.old";
  ASSERT_TRUE(write_file(from, "new"));
  ASSERT_TRUE(write_file(to, "old"));
  EXPECT_FALSE(move_file(from, to));
  EXPECT_EQ(content_of(from), "new");
  EXPECT_EQ(content_of(to), "old");

  ASSERT_TRUE(remove_file(to));
  // Removing what is already gone reports false, so callers that only want the file absent must
  // not treat that as a failure.
  EXPECT_FALSE(remove_file(to));
  EXPECT_TRUE(move_file(from, to));
  EXPECT_FALSE(is_file(from));
  EXPECT_EQ(content_of(to), "new");
  EXPECT_FALSE(move_file(from, folder / "again"));
}

TEST(FilesTest, CopyFileReplacesTarget) {
  TempFolder folder;
  const std::string from = folder / "settings.json";
  const std::string to = folder / "settings.json.damaged";
  ASSERT_TRUE(write_file(from, "{broken"));
  // Longer than the source, so bytes left over from the old copy would show.
  ASSERT_TRUE(write_file(to, "an older, longer copy"));
  EXPECT_TRUE(copy_file(from, to));
  EXPECT_EQ(content_of(to), "{broken");
  EXPECT_EQ(content_of(from), "{broken");
  // A missing source must be noticed before the target is touched, or the earlier copy would be
  // lost.
  EXPECT_FALSE(copy_file(folder / "missing", to));
  EXPECT_EQ(content_of(to), "{broken");
}

TEST(FilesTest, ListFilesSkipsFolders) {
  TempFolder folder;
  ASSERT_TRUE(write_file(folder / "Engine.ini.20240501-182203-045", std::string(1234, 'x')));
  ASSERT_TRUE(write_file(folder / ".hidden", ""));
  ASSERT_TRUE(ensure_directory(folder / "sub"));
  ASSERT_TRUE(write_file(folder / "sub/inner", "x"));

  std::vector<FileEntry> entries = list_files(folder.path());
  // Sorted by name to make the indexes below predictable; '.' comes before 'E'. The dot file is
  // listed like any other, and "sub/inner" is absent because subfolders are not entered.
  std::sort(entries.begin(), entries.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, ".hidden");
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(entries[1].name, "Engine.ini.20240501-182203-045");
  EXPECT_EQ(entries[1].size, 1234u);

  // A missing folder looks the same as an empty one to the caller.
  EXPECT_TRUE(list_files(folder / "missing").empty());
}

TEST(FilesTest, EnsureDirectoryCreatesParents) {
  TempFolder folder;
  const std::string deep = folder / "a/b/c";
  EXPECT_TRUE(ensure_directory(deep));
  EXPECT_TRUE(is_directory(deep));
  EXPECT_TRUE(ensure_directory(deep));

  ASSERT_TRUE(write_file(folder / "file", "x"));
  // An existing folder counts as success, but a file of that name does not, nor does a path that
  // leads through a file.
  EXPECT_FALSE(ensure_directory(folder / "file"));
  EXPECT_FALSE(ensure_directory(folder / "file/below"));

  // Several threads creating the same new folders at once all succeed.
  const std::string shared = folder / "x/y/z/w";
  std::vector<std::thread> threads;
  bool results[4] = {};
  for (bool& result : results) {
    // Capturing result by reference binds to the array element, not to the loop variable, so it
    // stays valid after the iteration ends. The threads write separate elements and need no lock.
    threads.emplace_back([&shared, &result] { result = ensure_directory(shared); });
  }
  // The joins must come before the results are read, since they are what makes the threads' writes
  // visible here.
  for (std::thread& t : threads) t.join();
  for (bool result : results) EXPECT_TRUE(result);
}

TEST(FilesTest, LastErrorTextHasNoTrailingBlanks) {
  TempFolder folder;
  std::string buffer;
  ASSERT_FALSE(read_file(folder / "missing", buffer));
  // Fetched right after the failed read, because a later system call could overwrite the error it
  // describes.
  const std::string text = last_error_text();
  // Needed for the next check too: with empty text both of its sides would be npos, and it would
  // pass.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_last_not_of("\r\n "), text.size() - 1) << text;
}

TEST(TextTest, Utf16RoundTrips) {
  // The dinosaur shows the pair: U+1F995 less 10000h is F995h, which splits into D83Eh and DD95h.
  // The last case has an explicit length so that its embedded zero is converted rather than ending
  // the text.
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"TheIsle.log", u"TheIsle.log"},
      {"C:\\Users\\J\xc3\xb6rg", u"C:\\Users\\J\u00f6rg"},  // two bytes
      {"\xe2\x82\xac 5", u"\u20ac 5"},                      // three bytes
      {"\xf0\x9f\xa6\x95!", u"\U0001F995!"},                // four bytes, a pair
      {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},                  // the last code point
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8, InvalidUnicode::Replace), c.utf16) << c.utf8;
    EXPECT_EQ(wide_to_utf8(c.utf16, InvalidUnicode::Replace), c.utf8) << c.utf8;
  }
}

TEST(TextTest, InvalidInputBecomesReplacementCharacter) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xff escape. Only the bad byte is replaced; the characters around it survive.
  EXPECT_EQ(utf8_to_wide("a\xff"
                         "b",
                         InvalidUnicode::Replace),
            u"a\uFFFDb");
  EXPECT_EQ(utf8_to_wide("\x80", InvalidUnicode::Replace), u"\uFFFD");
  // A high surrogate followed by an ordinary letter has no partner, so it alone becomes U+FFFD,
  // bytes EF BF BD, and the "b" is kept.
  EXPECT_EQ(wide_to_utf8(u"a\xD800"
                         "b",
                         InvalidUnicode::Replace),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(wide_to_utf8(std::u16string(1, u'\xDC00'), InvalidUnicode::Replace), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace fernwalk
