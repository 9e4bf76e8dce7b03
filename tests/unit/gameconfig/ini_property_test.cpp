// Fernwalk's promise about the game's Engine.ini, checked over thousands of generated files.
//
// THE PROPERTY (the check itself is check_edit_property in support/ini_edit_property.h):
// for any file F, let ON be F after logging is turned on (the program adds its missing lines:
// [Core.Log] LogNetPlayerMovement=VeryVerbose and LogPlayerController=Verbose, and, unless the
// log count is left alone, [LogFiles] MaxLogFilesOnDisk=N) and OFF be ON after logging is turned
// off again. Let U be F's lines (decoded, split as the text model splits them), and U' be U
// without its trailing blank lines when the program had to create a section, else U. Then
//  (a) if the program had nothing to add, ON and OFF are F byte for byte (nothing is written);
//  (b) ON and OFF keep F's encoding and byte-order mark; ON's lines are U' in order, byte for
//      byte, with only the program's key=value lines, the headers of the sections it created
//      and one blank separator per created section in between; OFF's lines are exactly U';
//      both are their lines joined by F's own line ending (CR LF if F has any CR LF, else LF if
//      F has an LF, else CR LF), with a final line break where F had one (and possibly where F
//      had none); an odd final byte of a UTF-16 file is not text and goes once F is edited;
//  (c) every program key that F already has in the section the program reads (the last header
//      of that name) reports the same value in ON and OFF as in F.
// The one shape with more leeway: in a file without CR LF whose unterminated last line ends in
// a lone CR, terminating that line makes a CR LF of the CR and the new LF (that CR leaves the
// line, and the file may become CR LF). The files mix UTF-8 with and without byte-order mark
// and UTF-16 LE with one; CR LF, LF and mixed endings with and without a final break; comments,
// blank lines, odd spacing, duplicate sections and keys, Unreal's array lines (+Key=, -Key=,
// .Key=, !Key=), lines the model does not understand, invalid UTF-8 and unpaired surrogates.
//
// The seed is fixed so that a run repeats; FERNWALK_PROPERTY_SEED picks another. A failure
// prints the seed of the failing file, which alone regenerates it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "gameconfig/logging_lines.h"
#include "support/game_config_folder.h"
#include "support/ini_edit_property.h"

namespace fernwalk {
namespace {

using testing::escaped;

std::uint64_t base_seed() {
  const char* chosen = std::getenv("FERNWALK_PROPERTY_SEED");
  return chosen != nullptr ? std::strtoull(chosen, nullptr, 10) : 20240501;
}

struct Generated {
  std::string bytes;
  std::vector<IniEntry> entries;
};

Generated generate(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Generated g;
  g.bytes = testing::generated_file(random);
  g.entries = testing::program_entries(random() % 3 == 0 ? -1 : static_cast<int>(random() % 101));
  return g;
}

std::string describe(std::uint64_t seed, const Generated& g, std::string_view on,
                     std::string_view off) {
  return "seed " + std::to_string(seed) + "\nfile: " + escaped(g.bytes) + "\nON:   " + escaped(on) +
         "\nOFF:  " + escaped(off);
}

// A folder in memory where the system has one: every reconcile forces its writes to the disk,
// and a thousand files' worth of waiting for the disk would tell nothing more.
class PropertyFolder {
 public:
  PropertyFolder() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) {
      std::random_device random;
      const std::string candidate = "/dev/shm/fernwalk-property-" + std::to_string(random());
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
    if (path_.empty()) path_ = fallback_.path();
  }
  ~PropertyFolder() {
    std::error_code ignored;
    if (path_ != fallback_.path()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  fernwalk::testing::TempFolder fallback_;
  std::string path_;
};

// Through the real reconcile, on real files, with backups and the record.
TEST(IniEditProperty, LoggingOnThenOffKeepsEveryUserLine) {
  const std::uint64_t seed = base_seed();
  constexpr int files = 1000;
  PropertyFolder root;
  for (int i = 0; i < files; ++i) {
    const std::uint64_t case_seed = seed + static_cast<std::uint64_t>(i);
    const Generated g = generate(case_seed);
    const std::string folder = root / std::to_string(i);
    const std::string ini_folder = folder + "/AppData/TheIsle/Saved/Config/WindowsClient";
    std::filesystem::create_directories(ini_folder);
    const std::string ini = ini_folder + "/Engine.ini";
    const EngineIniContext context =
        make_engine_ini_context(folder + "/AppData", folder + "/backups");
    testing::GameConfigFolder::write(ini, g.bytes);

    IniRecord record;
    std::string error;
    ASSERT_TRUE(reconcile_lines(context, g.entries, record, error))
        << "seed " << case_seed << ": " << error;
    const std::string on = testing::GameConfigFolder::read(ini);
    ASSERT_TRUE(lines_in_sync(context, g.entries, record)) << describe(case_seed, g, on, "");
    for (const IniEntry& entry : record.Added) {
      bool found = false;
      IniEncoding encoding = IniEncoding::Plain;
      get_ini_value(decode_ini_bytes(g.bytes, encoding), entry.section, entry.key, found);
      ASSERT_FALSE(found) << "recorded a line the user had: " << entry.key << "\n"
                          << describe(case_seed, g, on, "");
    }
    // A second pass finds nothing to do and writes nothing.
    ASSERT_TRUE(reconcile_lines(context, g.entries, record, error)) << error;
    ASSERT_EQ(testing::GameConfigFolder::read(ini), on) << describe(case_seed, g, on, "");

    ASSERT_TRUE(reconcile_lines(context, {}, record, error))
        << "seed " << case_seed << ": " << error;
    const std::string off = testing::GameConfigFolder::read(ini);
    ASSERT_TRUE(record.Added.empty() && record.CreatedSections.empty() && !record.CreatedFile &&
                record.IniPath.empty() && record.AppliedAtLocal.empty())
        << describe(case_seed, g, on, off);

    const std::string failure = testing::check_edit_property(g.bytes, on, off, g.entries);
    ASSERT_EQ(failure, "") << describe(case_seed, g, on, off);
    std::filesystem::remove_all(folder);
  }
}

// The same promise for the two edits alone, over many more files.
TEST(IniEditProperty, AddThenRemoveKeepsEveryUserLine) {
  const std::uint64_t seed = base_seed() + 1'000'000;
  constexpr int files = 5000;
  for (int i = 0; i < files; ++i) {
    const std::uint64_t case_seed = seed + static_cast<std::uint64_t>(i);
    const Generated g = generate(case_seed);
    const testing::EditRun run = testing::add_then_remove(g.bytes, g.entries);
    const std::string failure = testing::check_edit_property(g.bytes, run.on, run.off, g.entries);
    ASSERT_EQ(failure, "") << describe(case_seed, g, run.on, run.off);
  }
}

TEST(IniEditProperty, AFileThatIsNotEditedKeepsEveryByte) {
  const std::uint64_t seed = base_seed() + 2'000'000;
  for (int i = 0; i < 5000; ++i) {
    const std::uint64_t case_seed = seed + static_cast<std::uint64_t>(i);
    const Generated g = generate(case_seed);
    IniEncoding encoding = IniEncoding::Plain;
    const std::string text = decode_ini_bytes(g.bytes, encoding);
    std::string expected = g.bytes;
    if (encoding == IniEncoding::Utf16LeBom && expected.size() % 2 == 1) expected.pop_back();
    ASSERT_EQ(escaped(encode_ini_text(text, encoding)), escaped(expected)) << "seed " << case_seed;
    // Edits that find nothing to do hand back the very same text.
    const SetValuesResult none = set_values(text, "Core.Log", {});
    ASSERT_EQ(none.text, text) << "seed " << case_seed;
    ASSERT_EQ(remove_values(text, "Core.Log", {{"NoSuchKey", "x"}}, true), text)
        << "seed " << case_seed;
  }
}

// The check is only as strong as what it rejects.
TEST(IniEditProperty, TheCheckRejectsWhatWouldHurtAUser) {
  const std::vector<IniEntry> entries = testing::program_entries(-1);
  const std::string original = "a=1\r\n; note\r\n[Core.Log]\r\nLogPlayerController=Log\r\n";
  const testing::EditRun run = testing::add_then_remove(original, entries);
  ASSERT_EQ(testing::check_edit_property(original, run.on, run.off, entries), "");
  ASSERT_EQ(run.off, original);
  const std::string on_added = "LogNetPlayerMovement=VeryVerbose\r\n";
  struct Case {
    const char* what;
    std::string on;
    std::string off;
  };
  const Case cases[] = {
      {"a user line lost", run.on, "a=1\r\n[Core.Log]\r\nLogPlayerController=Log\r\n"},
      {"a user byte changed", run.on, "a=2\r\n; note\r\n[Core.Log]\r\nLogPlayerController=Log\r\n"},
      {"user lines reordered", run.on,
       "; note\r\na=1\r\n[Core.Log]\r\nLogPlayerController=Log\r\n"},
      {"line endings changed", run.on, "a=1\n; note\n[Core.Log]\nLogPlayerController=Log\n"},
      {"a byte-order mark added", run.on, "\xEF\xBB\xBF" + original},
      {"a program line left behind", run.on, run.on},
      {"a user's value overwritten",
       "a=1\r\n; note\r\n[Core.Log]\r\nLogPlayerController=Verbose\r\n" + on_added, original},
      {"a user line lost while on", "a=1\r\n[Core.Log]\r\nLogPlayerController=Log\r\n" + on_added,
       original},
      {"a stranger line while on", run.on + "x=1\r\n", original},
  };
  for (const Case& c : cases) {
    EXPECT_NE(testing::check_edit_property(original, c.on, c.off, entries), "") << c.what;
  }
  // Nothing to add, yet the file was rewritten with other line endings.
  const std::string complete =
      "[Core.Log]\nLogNetPlayerMovement=VeryVerbose\r\nLogPlayerController=Log\n";
  EXPECT_NE(testing::check_edit_property(complete,
                                         "[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose"
                                         "\r\nLogPlayerController=Log\r\n",
                                         complete, entries),
            "");
}

}  // namespace
}  // namespace fernwalk
