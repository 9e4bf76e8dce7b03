// What the Windows file layer adds to the common behaviour: sharing with a program that is
// still writing its log, the system's own error sentences, UTF-16 names, links and devices.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "foundation/utf16.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using testing::TempFolder;

std::wstring wide(const std::string& utf8) {
  const std::u16string units = utf8_to_wide(utf8, InvalidUnicode::Replace);
  return std::wstring(units.begin(), units.end());
}

// The sentence Windows has for `code`, trimmed, taken without the code under test.
std::string system_sentence(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0) {
    text = wide_to_utf8(std::u16string(message, message + length), InvalidUnicode::Replace);
  }
  LocalFree(message);
  text.erase(text.find_last_not_of("\r\n ") + 1);
  return text;
}

std::string content_of(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(read_file(path, bytes)) << path;
  return bytes;
}

// A writer like the game's logger: it keeps its handle open, appends, and lets others read,
// rename and delete the file meanwhile.
class LogWriter {
 public:
  explicit LogWriter(const std::string& path)
      : handle_(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~LogWriter() {
    if (open()) CloseHandle(handle_);
  }
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool append(const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

 private:
  HANDLE handle_;
};

TEST(FilesWin32Test, FollowsALogThatIsStillBeingWritten) {
  TempFolder folder;
  const std::string path = join_path(folder.path(), "TheIsle.log");
  const std::string renamed = join_path(folder.path(), "TheIsle-backup.log");
  LogWriter writer(path);
  ASSERT_TRUE(writer.open());

  // Reading while the writer holds its handle needs our open to share write access.
  ASSERT_TRUE(writer.append("first\r\n"));
  std::string buffer;
  std::uint64_t size = 0;
  ASSERT_TRUE(read_file_range(path, 0, 1 << 20, buffer, size));
  EXPECT_EQ(buffer, "first\r\n");
  EXPECT_EQ(size, 7u);
  ASSERT_TRUE(writer.append("second\r\n"));
  ASSERT_TRUE(read_file_range(path, size, 1 << 20, buffer, size));
  EXPECT_EQ(buffer, "second\r\n");
  EXPECT_EQ(size, 15u);

  // A reader polls all the time while the file grows, is renamed back and forth and finally
  // deleted. Every rename and the delete must succeed even while the reader has the file open,
  // and every read sees a prefix of what was written.
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::string expected = "first\r\nsecond\r\n";
  for (int i = 0; i < 400; ++i) expected += "line " + std::to_string(i) + "\r\n";
  std::thread reader([&] {
    while (!stop.load()) {
      for (const std::string& name : {path, renamed}) {
        std::string seen;
        std::uint64_t seen_size = 0;
        if (read_file_range(name, 0, 1 << 20, seen, seen_size)) {
          ++reads;
          if (expected.compare(0, seen.size(), seen) != 0) ++torn;
        }
      }
    }
  });
  int failed_renames = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(writer.append("line " + std::to_string(i) + "\r\n"));
    const bool there = i % 2 == 0;
    if (!MoveFileExW(wide(there ? path : renamed).c_str(), wide(there ? renamed : path).c_str(),
                     0)) {
      ++failed_renames;
    }
  }
  // 400 renames: back under the original name.
  EXPECT_TRUE(content_of(path) == expected);
  const bool deleted = DeleteFileW(wide(path).c_str()) != 0;
  stop = true;
  reader.join();
  EXPECT_EQ(failed_renames, 0);
  EXPECT_TRUE(deleted);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // The writer is not disturbed by the reader or the delete.
  EXPECT_TRUE(writer.append("after\r\n"));
}

TEST(FilesWin32Test, AtomicWriteFailuresCarryTheSystemSentence) {
  TempFolder folder;
  const std::string locked = join_path(folder.path(), "Engine.ini");
  ASSERT_TRUE(write_file(locked, "[Core.Log]\r\n"));
  ASSERT_TRUE(SetFileAttributesW(wide(locked).c_str(), FILE_ATTRIBUTE_READONLY));

  const struct {
    std::string target;
    DWORD code;  // what the failing step reports
  } cases[] = {
      {locked, ERROR_ACCESS_DENIED},  // the rename may not replace a read-only file
      {join_path(join_path(folder.path(), "missing"), "settings.json"), ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(write_file_atomic(c.target, "changed", error)) << c.target;
    EXPECT_EQ(error, system_sentence(c.code)) << c.target;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(is_file(c.target + ".fernwalk.tmp")) << c.target;
  }
  EXPECT_EQ(content_of(locked), "[Core.Log]\r\n");
  EXPECT_TRUE(is_read_only(locked));
  EXPECT_FALSE(is_directory(join_path(folder.path(), "missing")));

  ASSERT_TRUE(clear_read_only(locked));
  std::string error;
  EXPECT_TRUE(write_file_atomic(locked, "changed", error)) << error;
  EXPECT_EQ(content_of(locked), "changed");
}

// A link planted at the temporary's name is never written through, and where a file is kept
// through a symbolic link the file the link names is edited and the link stays. Creating a
// link needs a right that not every account has; wine makes links it shows as the files they
// name, so only the first half can be seen there.
TEST(FilesWin32Test, AtomicWritesAndLinks) {
  TempFolder folder;
  constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const std::string victim = join_path(folder.path(), "victim");
  const std::string target = join_path(folder.path(), "settings.json");
  ASSERT_TRUE(write_file(victim, "the victim's own"));
  if (!CreateSymbolicLinkW(wide(target + ".fernwalk.tmp").c_str(), wide(victim).c_str(),
                           unprivileged)) {
    GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
  }
  std::string error;
  ASSERT_TRUE(write_file_atomic(target, "{}", error)) << error;
  EXPECT_EQ(content_of(victim), "the victim's own");
  EXPECT_EQ(content_of(target), "{}");

  const std::string real = join_path(folder.path(), "dotfiles-Engine.ini");
  const std::string link = join_path(folder.path(), "Engine.ini");
  ASSERT_TRUE(write_file(real, "old"));
  ASSERT_TRUE(CreateSymbolicLinkW(wide(link).c_str(), wide(real).c_str(), unprivileged));
  if (linked_file(link) == link) GTEST_SKIP() << "links are shown as the files they name here";
  ASSERT_TRUE(write_file_atomic(link, "new", error)) << error;
  EXPECT_EQ(content_of(real), "new");
  ASSERT_TRUE(write_file(real, "the link still names it"));
  EXPECT_EQ(content_of(link), "the link still names it");
  EXPECT_FALSE(is_file(link + ".fernwalk.tmp"));
  EXPECT_FALSE(is_file(real + ".fernwalk.tmp"));
}

// A device behind a name is no file: it is neither read nor copied.
TEST(FilesWin32Test, OnlyFilesOnADiskAreReadOrCopied) {
  TempFolder folder;
  std::string buffer = "old";
  std::uint64_t size = 5;
  EXPECT_FALSE(read_file_range("NUL", 0, 100, buffer, size));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(size, 5u);
  EXPECT_NE(read_whole_file("NUL", 100, buffer), WholeRead::Read);
  EXPECT_FALSE(copy_file("NUL", join_path(folder.path(), "copy")));
  EXPECT_FALSE(is_file(join_path(folder.path(), "copy")));
  const std::string source = join_path(folder.path(), "source");
  ASSERT_TRUE(write_file(source, "bytes"));
  EXPECT_TRUE(copy_file(source, join_path(folder.path(), "copy")));
  EXPECT_EQ(content_of(join_path(folder.path(), "copy")), "bytes");
  EXPECT_FALSE(copy_file(source, source));
  EXPECT_EQ(content_of(source), "bytes");
}

TEST(FilesWin32Test, MoveFileRefusesAnExistingTarget) {
  TempFolder folder;
  const std::string from = join_path(folder.path(), "helper.log");
  const std::string to = join_path(folder.path(), "helper.log.old");
  ASSERT_TRUE(write_file(from, "new"));
  ASSERT_TRUE(write_file(to, "old"));
  EXPECT_FALSE(move_file(from, to));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(content_of(from), "new");
  EXPECT_EQ(content_of(to), "old");
}

TEST(FilesWin32Test, LastErrorTextIsTheSystemSentenceWithoutLineBreaks) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                           ERROR_SHARING_VIOLATION, ERROR_ALREADY_EXISTS}) {
    SetLastError(code);
    const std::string text = last_error_text();
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text, system_sentence(code)) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  // A code the system has no sentence for.
  SetLastError(0x20001234);
  EXPECT_EQ(last_error_text(), "error 536875572");
}

TEST(FilesWin32Test, NonAsciiNamesReachTheSystemAsUtf16) {
  TempFolder folder;
  const std::string name =
      "Gr\xc3\xb6\xc3\x9f"
      "e-\xe6\x97\xa5\xe6\x9c\xac.txt";  // Größe-日本.txt
  const std::string sub = join_path(folder.path(),
                                    "\xc3\x9c"
                                    "ber\\\xf0\x9f\xa6\x95");  // Über\🦕
  ASSERT_TRUE(ensure_directory(sub));
  const std::string path = join_path(sub, name);
  ASSERT_TRUE(write_file(path, "x"));
  ASSERT_TRUE(append_file(path, "yz"));

  // The system sees the right UTF-16 name, not the UTF-8 bytes read in some code page.
  const std::wstring expected_wide =
      wide(folder.path()) + L"\\\u00dcber\\\U0001F995\\" + L"Gr\u00f6\u00dfe-\u65e5\u672c.txt";
  EXPECT_NE(GetFileAttributesW(expected_wide.c_str()), INVALID_FILE_ATTRIBUTES);

  const std::vector<FileEntry> entries = list_files(sub);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, name);
  EXPECT_EQ(entries[0].size, 3u);
  EXPECT_EQ(content_of(path), "xyz");

  const std::string copy = join_path(sub, "\xc3\xa9t\xc3\xa9.txt");  // été.txt
  EXPECT_TRUE(copy_file(path, copy));
  EXPECT_TRUE(remove_file(path));
  EXPECT_TRUE(move_file(copy, path));
  EXPECT_EQ(content_of(path), "xyz");
}

TEST(FilesWin32Test, PathsUseTheBackslash) {
  EXPECT_EQ(path_separator(), '\\');
  EXPECT_EQ(join_path("C:\\a", "x"), "C:\\a\\x");

  // Folders given with forward slashes are created level by level too.
  TempFolder folder;
  const std::string mixed = folder.path() + "/a/b\\c/d";
  EXPECT_TRUE(ensure_directory(mixed));
  EXPECT_TRUE(is_directory(mixed));
  EXPECT_TRUE(is_directory(folder.path() + "\\a\\b\\c\\d"));
}

TEST(FilesWin32Test, LocalAppDataIsAKnownFolder) {
  const std::string folder = local_app_data_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(is_directory(folder)) << folder;
  EXPECT_NE(folder.back(), '\\');
  EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace fernwalk
