/*
 * Checks that settings survive the way through settings.json: what each value in the file loads
 * as, the exact bytes a save writes, and what remains after a save fails. The fixture gives each
 * test its own temporary folder, and load_text() puts a text in the file and loads it through the
 * same SettingsFile, whose first_run flag the load updates. Results are compared as text, either
 * from the describe() overloads, which name the differing field, or from settings_json(), which is
 * also what a save writes. The tests on failed saves add a log file in the same folder and read it
 * back.
 */
#include "foundation/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>

#include "bridge/app_state.h"
#include "foundation/diagnostic_log.h"
#include "foundation/json.h"
#include "support/fake_desktop.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using testing::FakeDesktopWindow;
using testing::TempFolder;

// Binary mode keeps the bytes as given on every platform, and the stream closes on return, so a
// load that follows sees the whole text.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that is missing or cannot be opened reads as an empty string, not as an error. The check
// for an empty log relies on this, since no log file may exist yet.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The brackets make empty texts and stray spaces visible in a failed comparison, and one line per
// entry keeps order and duplicates part of it.
std::string describe(const IniRecordState& r) {
  std::ostringstream out;
  for (const IniEntry& e : r.Added) {
    out << "Added [" << e.section << "|" << e.key << "|" << e.value << "]\n";
  }
  for (const std::string& s : r.CreatedSections) out << "CreatedSection [" << s << "]\n";
  out << "CreatedFile " << r.CreatedFile << "\nIniPath [" << r.IniPath << "]\nAppliedAtLocal ["
      << r.AppliedAtLocal << "]\n";
  return out.str();
}

// The cast to the base selects the overload above; without it this function would call itself
// without end. The edit in flight adds text only when there is one, so a record without it reads
// the same as its plain state.
std::string describe(const IniRecord& r) {
  std::string text = describe(static_cast<const IniRecordState&>(r));
  if (r.InFlight) {
    const IniEditInFlight& edit = *r.InFlight;
    std::ostringstream out;
    out << "EditInFlight [" << edit.path << "] " << edit.before.exists << ":" << edit.before.size
        << ":" << edit.before.hash << " " << edit.after.exists << ":" << edit.after.size << ":"
        << edit.after.hash << "\n"
        << describe(edit.previous);
    text += out.str();
  }
  return text;
}

// Takes the types that have no overload of their own, such as numbers, flags and texts. The
// overloads for the records are not templates and win for an exact match, so they need no
// exclusion here.
template <typename T>
std::string describe(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// More specialized than the template above, so a cell lands here and is described by the value
// loaded from it. Both sides of a comparison then read alike whether a field is a cell or a plain
// value.
template <typename T>
std::string describe(const AtomicCell<T>& cell) {
  return describe(cell.load());
}

// Every field, by its key, so that a failed comparison shows which one differs.
std::string describe(const Settings& s) {
  std::string text;
  // The member pointer has a different type for each kind of field, so the generic lambda is
  // instantiated per type and picks the matching describe(). A field added to the list is compared
  // in these tests without a change here.
  for_each_setting([&](const char* key, auto member, auto) {
    text += std::string(key) + " " + describe(s.*member) + "\n";
  });
  return text;
}

class SettingsTest : public ::testing::Test {
 protected:
  Settings load_text(const std::string& text) {
    write_text(file.settings_path, text);
    return load_settings(file);
  }

  TempFolder folder;
  // Must stay below `folder`: members are initialized in the order of declaration, and this one
  // needs the folder's path.
  SettingsFile file = make_settings_file(folder.path());
};

// ---- Loading: unusable files ----------------------------------------------------------------

TEST_F(SettingsTest, UnusableFileGivesDefaultsFirstRunAndDamagedCopy) {
  // Every damaged load replaces the previous copy, so the copy always matches the latest file.
  const char* const cases[] = {"[]",
                               "\"x\"",
                               "42",
                               "null",
                               "",
                               "{",
                               "{\"OverlaySize\":300,}",
                               "not json",
                               "{\"a\":1} trailing"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Reset before each load, so that the true expected below comes from this file and not from
    // the one before it.
    file.first_run = false;
    Settings loaded = load_text(text);
    EXPECT_TRUE(file.first_run);
    EXPECT_EQ(describe(loaded), describe(Settings{}));
    // The copy left by the previous case has other content, so a copy that was not replaced fails
    // here: after "42", for example, the next load must leave "null".
    EXPECT_EQ(read_text(file.settings_path + ".damaged"), text);
    EXPECT_EQ(read_text(file.settings_path), text) << "the damaged file itself stays in place";
  }
}

TEST_F(SettingsTest, MissingFileOrFolderInItsPlaceGivesFirstRunWithoutWritingAnything) {
  Settings loaded = load_settings(file);
  EXPECT_TRUE(file.first_run);
  EXPECT_EQ(describe(loaded), describe(Settings{}));
  EXPECT_FALSE(exists(file.settings_path));

  // A folder under the file's name exists but has no text to read. It counts as a first run like a
  // missing file, and there is nothing to keep as a damaged copy.
  std::filesystem::create_directory(file.settings_path);
  file.first_run = false;
  loaded = load_settings(file);
  EXPECT_TRUE(file.first_run);
  EXPECT_EQ(describe(loaded), describe(Settings{}));
  EXPECT_FALSE(exists(file.settings_path + ".damaged"));
}

TEST_F(SettingsTest, ValidObjectIsNoFirstRun) {
  load_text("{}");
  EXPECT_FALSE(file.first_run);
  EXPECT_FALSE(exists(file.settings_path + ".damaged"));
}

// ---- Loading: numbers ------------------------------------------------------------------------

struct NumberCase {
  const char* key;
  const char* json;  // the value as it stands in the file
  // A double holds every 32-bit integer exactly, so the comparison with the number read back needs
  // no tolerance.
  double expected;
};

TEST_F(SettingsTest, NumbersAreTruncatedThenMaskedOrClamped) {
  // Fraction first, range second, bound last. A number outside 32 bits becomes -2147483648, which
  // a clamp raises to its lower limit (160 for OverlaySize) and a mask turns into 0, as its low
  // bits are all zero. Masks keep the low bits: OverlayKey 300 is 256 + 44 and gives 44, -1 gives
  // 255, and OverlayCorner 7 gives 3. 2147483647.9 still fits once its fraction is cut, so it
  // clamps to 480 and not to 160.
  const NumberCase cases[] = {
      {"OverlaySize", "1000", 480},
      {"OverlaySize", "10", 160},
      {"OverlaySize", "300.9", 300},
      {"OverlaySize", "-5.5", 160},
      {"OverlaySize", "1e12", 160},  // beyond 32 bits: the lowest value, then the clamp
      {"OverlaySize", "-1e12", 160},
      {"OverlaySize", "1e400", 160},  // not finite
      {"OverlaySize", "nan", 160},    // the parser reads what strtod reads
      {"OverlaySize", "2147483647.9", 480},
      {"OverlaySize", "2147483648", 160},
      {"OverlaySize", "\"300\"", 260},  // a number as a string is the default
      {"OverlayCorner", "7", 3},
      {"OverlayCorner", "-1", 3},
      {"OverlayCorner", "2.9", 2},
      {"OverlayCorner", "1e12", 0},
      {"OverlayKey", "300", 44},
      {"OverlayKey", "-1", 255},
      {"OverlayKey", "65.7", 65},
      {"OverlayKey", "1e12", 0},
      {"GameViewKey", "256", 0},
      {"GameViewKey", "0", 0},
      {"GameViewKey", "\"F9\"", 120},
      {"OverlayOpacity", "20", 30},
      {"OverlayOpacity", "120", 100},
      {"GameViewOpacity", "10", 50},
      {"GameViewOpacity", "150", 100},
      {"GameViewScale", "20", 50},
      {"GameViewScale", "500", 200},
      {"GameViewScale", "125.5", 125},
      {"KeepLogFiles", "-1", -1},
      {"KeepLogFiles", "5000", 5000},  // truncated, never clamped
      {"KeepLogFiles", "-0.9", 0},
      {"KeepLogFiles", "-2147483648", -2147483648.0},
      {"KeepLogFiles", "2147483647", 2147483647},
      {"KeepLogFiles", "2147483648", -2147483648.0},
      {"KeepLogFiles", "-2147483648.9", -2147483648.0},
      {"KeepLogFiles", "-2147483649", -2147483648.0},
      {"KeepLogFiles", "true", 1},
      {"WindowLeft", "-3000.7", -3000},
      {"WindowWidth", "1e12", -2147483648.0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.json);
    Settings loaded = load_text(std::string("{\"") + c.key + "\":" + c.json + "}");
    // Read the field back through the written file, which names every field by its key.
    JsonValue written;
    ASSERT_TRUE(parse_json(settings_json(loaded), written));
    // 12345 is the fallback for a key that is absent or no number. No case expects it, so a field
    // missing from the written file cannot pass.
    EXPECT_EQ(get_number(written, c.key, 12345), c.expected);
  }
}

struct OpacityCase {
  // The text between the braces of the file's object, so that a case can leave the chosen flag out
  // altogether.
  const char* members;
  std::int32_t opacity;
  bool chosen;
};

TEST_F(SettingsTest, LegacyOpacityOf70BecomesTheNewDefaultUnlessChosen) {
  // The replacement looks at the value after truncation and clamping, and only a real true in
  // OverlayOpacityChosen prevents it; the text "yes" counts as not chosen. The quoted "70" reaches
  // 85 by another way: it is no number, so it gives the field's default.
  const OpacityCase cases[] = {
      {"\"OverlayOpacity\":70", 85, false},
      {"\"OverlayOpacity\":70,\"OverlayOpacityChosen\":false", 85, false},
      {"\"OverlayOpacity\":70,\"OverlayOpacityChosen\":true", 70, true},
      {"\"OverlayOpacity\":70,\"OverlayOpacityChosen\":\"yes\"", 85, false},
      {"\"OverlayOpacity\":70.8", 85, false},  // truncated to 70 first
      {"\"OverlayOpacity\":20", 30, false},    // clamped to 30, not then touched
      {"\"OverlayOpacity\":71", 71, false},
      {"\"OverlayOpacity\":\"70\"", 85, false},
  };
  for (const OpacityCase& c : cases) {
    SCOPED_TRACE(c.members);
    Settings loaded = load_text(std::string("{") + c.members + "}");
    EXPECT_EQ(loaded.OverlayOpacity, c.opacity);
    EXPECT_EQ(loaded.OverlayOpacityChosen, c.chosen);
  }
}

// ---- Loading: types --------------------------------------------------------------------------

TEST_F(SettingsTest, LoggingModeIsOnlyTheExactText) {
  // Near misses in case or with a trailing space, and values of other types, all fall back to
  // false, the mode that is written as "WhileInstalled".
  const std::pair<const char*, bool> cases[] = {
      {"\"OnlyWhileAppRuns\"", true},
      {"\"onlyWhileAppRuns\"", false},
      {"\"WhileInstalled\"", false},
      {"\"OnlyWhileAppRuns \"", false},
      {"true", false},
      {"null", false},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(load_text(std::string("{\"LoggingMode\":") + json + "}").LoggingModeOnlyWhileAppRuns,
              expected);
  }
}

TEST_F(SettingsTest, WrongTypesGiveDefaultsWhileOtherKeysStillCount) {
  // The one usable value stands last, behind all the wrong ones, so a loader that gave up at the
  // first wrong type would miss it. The expected record is the defaults with just that value
  // changed.
  Settings loaded = load_text(
      "{\"LoggingEnabled\":\"yes\",\"KeepLogFiles\":\"5\",\"AlwaysOnTop\":1,\"CloseToTray\":null,"
      "\"TrayHintShown\":[true],\"WindowLeft\":{},\"WindowTop\":false,\"WindowWidth\":\"800\","
      "\"WindowHeight\":[600],\"OverlayEnabled\":1,\"OverlayCorner\":\"2\",\"OverlayKey\":true,"
      "\"OverlayHideInMenus\":0,\"GameViewKey\":null,\"GameViewOpacity\":\"60\","
      "\"GameViewScale\":[],\"Ini\":[{\"Key\":\"x\"}],\"OverlaySize\":300}");
  EXPECT_FALSE(file.first_run);
  Settings expected;
  expected.OverlaySize = 300;
  EXPECT_EQ(describe(loaded), describe(expected));

  // LoggingEnabled is true by default, so the wrong type above cannot show that the key is read at
  // all; a real false does.
  EXPECT_FALSE(load_text("{\"LoggingEnabled\":false}").LoggingEnabled);
}

// ---- Loading: the Engine.ini record ----------------------------------------------------------

struct RecordCase {
  const char* name;
  const char* ini;  // the value of "Ini"
  IniRecordState expected;
};

TEST_F(SettingsTest, IniRecordInBothForms) {
  // The older form stores only key names; section and value come from a table, so
  // "LogNetPlayerMovement" becomes Core.Log with VeryVerbose, and names not in the table are
  // dropped. An "Added" array, even an empty one, switches off both AddedKeys and CreatedSection,
  // while "Added":null does not. An entry counts when its Key is a text that is not empty; a
  // Section or Value of another type then reads as empty. Created sections are not made unique:
  // Core.Log can appear twice.
  const RecordCase cases[] = {
      {"new form wins over the older one",
       "{\"Added\":[{\"Section\":\"LogFiles\",\"Key\":\"MaxLogFilesOnDisk\",\"Value\":\"3\"}],"
       "\"AddedKeys\":[\"LogNetPlayerMovement\"],\"CreatedSection\":true}",
       {{{"LogFiles", "MaxLogFilesOnDisk", "3"}}, {}, false, "", ""}},
      {"empty new form still ignores the older one",
       "{\"Added\":[],\"AddedKeys\":[\"LogNetPlayerMovement\"],\"CreatedSection\":true}",
       {}},
      {"older form",
       "{\"AddedKeys\":[\"LogNetPlayerMovement\",\"Unknown\"],\"CreatedSection\":true}",
       {{{"Core.Log", "LogNetPlayerMovement", "VeryVerbose"}}, {"Core.Log"}, false, "", ""}},
      {"older form matches keys exactly and in the table's order per key",
       "{\"AddedKeys\":[\"LogPlayerController\",\"lognetplayermovement\",7,"
       "\"LogNetPlayerMovement\"],\"CreatedSection\":false,\"CreatedSections\":[\"LogFiles\"]}",
       {{{"Core.Log", "LogPlayerController", "Verbose"},
         {"Core.Log", "LogNetPlayerMovement", "VeryVerbose"}},
        {"LogFiles"},
        false,
        "",
        ""}},
      {"older form's section comes before the listed ones",
       "{\"Added\":null,\"CreatedSection\":true,\"CreatedSections\":[\"LogFiles\",3,\"Core.Log\"]}",
       {{}, {"Core.Log", "LogFiles", "Core.Log"}, false, "", ""}},
      {"unusable entries are skipped, missing parts are empty",
       "{\"Added\":[1,\"x\",{\"Section\":\"S\"},{\"Key\":\"\"},{\"Key\":5},"
       "{\"Section\":7,\"Key\":\"K\",\"Value\":null},"
       "{\"Section\":\"A\",\"Key\":\"B\",\"Value\":\"C\"}],"
       "\"CreatedFile\":true,\"IniPath\":\"C:\\\\Game\\\\Engine.ini\","
       "\"AppliedAtLocal\":\"2024-05-01 18:22:03\"}",
       {{{"", "K", ""}, {"A", "B", "C"}}, {}, true, "C:\\Game\\Engine.ini", "2024-05-01 18:22:03"}},
      {"null texts and wrong types read as empty",
       "{\"CreatedFile\":\"true\",\"IniPath\":null,\"AppliedAtLocal\":5,"
       "\"CreatedSections\":\"Core.Log\"}",
       {}},
      {"a record that is not an object is empty", "[{\"Key\":\"x\"}]", {}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings loaded = load_text(std::string("{\"Ini\":") + c.ini + "}");
    EXPECT_EQ(describe(loaded.Ini), describe(c.expected));
  }
}

// ---- Writing ---------------------------------------------------------------------------------

TEST_F(SettingsTest, DefaultRecordIsWrittenExactlyAndReadsBackAsDefaults) {
  AppState state;
  Settings settings;
  save_settings(file, settings);
  // Empty IniPath and AppliedAtLocal are written as null, and null loads as empty again, which
  // lets the round trip below end at the defaults. The window fields come out as the record holds
  // them, as no main window is set up.
  EXPECT_EQ(read_text(file.settings_path),
            "{\"LoggingMode\":\"WhileInstalled\",\"LoggingEnabled\":true,\"KeepLogFiles\":1,"
            "\"Ini\":{\"Added\":[],\"CreatedSections\":[],\"CreatedFile\":false,\"IniPath\":null,"
            "\"AppliedAtLocal\":null},"
            "\"AlwaysOnTop\":false,\"CloseToTray\":false,\"TrayHintShown\":false,"
            "\"WindowLeft\":-1,\"WindowTop\":-1,\"WindowWidth\":0,\"WindowHeight\":0,"
            "\"OverlayEnabled\":false,\"OverlayCorner\":0,\"OverlaySize\":260,"
            "\"OverlayOpacity\":85,\"OverlayOpacityChosen\":false,\"OverlayKey\":0,"
            "\"OverlayHideInMenus\":true,\"GameViewKey\":120,\"GameViewOpacity\":100,"
            "\"GameViewScale\":100}");
  EXPECT_FALSE(exists(file.settings_path + ".fernwalk.tmp"));

  Settings loaded = load_settings(file);
  EXPECT_FALSE(file.first_run);
  EXPECT_EQ(describe(loaded), describe(Settings{}));
}

// Besides differing from the defaults, each number must lie within its field's bounds, several of
// them right at the limit. A value outside would be changed by the load, and the round trips would
// fail for that reason alone.
Settings unusual_settings() {
  Settings s;
  s.LoggingModeOnlyWhileAppRuns = true;
  s.LoggingEnabled = false;
  s.KeepLogFiles = -1;
  // The texts cover what JSON has to escape (quotes, a backslash, a tab and a control byte),
  // characters of two and four bytes in UTF-8, and an empty value and section name, which must not
  // be dropped.
  s.Ini.Added = {{"Core.Log", "LogNetPlayerMovement", "VeryVerbose"},
                 {"LogFiles", "MaxLogFilesOnDisk", ""},
                 {"Sëction \"quoted\"", "Key\\with\tescapes\x01", "ünïcödé 🦖"}};
  s.Ini.CreatedSections = {"Core.Log", "", "LogFiles"};
  s.Ini.CreatedFile = true;
  s.Ini.IniPath =
      "C:\\Users\\Pläyer\\AppData\\Local\\TheIsle\\Saved\\Config\\WindowsClient\\Engine.ini";
  s.Ini.AppliedAtLocal = "2024-05-01 18:22:03";
  s.AlwaysOnTop = true;
  s.CloseToTray = true;
  s.TrayHintShown = true;
  s.WindowLeft = -1920;
  s.WindowTop = -8;
  s.WindowWidth = 1024;
  s.WindowHeight = 700;
  s.OverlayEnabled = true;
  s.OverlayCorner = 3;
  s.OverlaySize = 480;
  // Survives a load only together with OverlayOpacityChosen = true below; without it 70 would come
  // back as 85.
  s.OverlayOpacity = 70;
  s.OverlayOpacityChosen = true;
  s.OverlayKey = 255;
  s.OverlayHideInMenus = false;
  s.GameViewKey = 0;
  s.GameViewOpacity = 50;
  s.GameViewScale = 200;
  return s;
}

TEST_F(SettingsTest, SavedRecordLoadsBackUnchangedIntoAFolderThatDidNotExist) {
  // Neither "deep" nor "deep/data" exists yet, so the save has to create both levels.
  file = make_settings_file(folder / "deep/data");
  AppState state;
  Settings original = unusual_settings();
  save_settings(file, original);

  Settings loaded = load_settings(file);
  EXPECT_FALSE(file.first_run);
  // Compared with a fresh record and not with `original`, so a change that saving made to its
  // argument would show as well.
  EXPECT_EQ(describe(loaded), describe(unusual_settings()));
  EXPECT_EQ(settings_json(loaded), read_text(file.settings_path));
}

// Every field away from its default, an edit in flight included: the keys' order, the numbers'
// form and the nested record are what earlier settings.json files hold, and a file read and
// written again comes back byte for byte, less the keys Fernwalk does not know.
TEST_F(SettingsTest, UnusualRecordIsWrittenExactlyAndRewrittenByteForByte) {
  Settings s = unusual_settings();
  // The two digests cover both written forms: an existing file becomes its size and hexadecimal
  // hash in one text, "12:fedcba9876543210", and a default FileDigest becomes null.
  s.Ini.InFlight =
      IniEditInFlight{s.Ini.IniPath, FileDigest{true, 12, 0xFEDCBA9876543210}, FileDigest{},
                      IniRecordState{{{"A", "B", "C"}}, {"A"}, true, "", ""}};
  const std::string expected =
      R"({"LoggingMode":"OnlyWhileAppRuns","LoggingEnabled":false,"KeepLogFiles":-1,)"
      R"("Ini":{"Added":[{"Section":"Core.Log","Key":"LogNetPlayerMovement",)"
      R"("Value":"VeryVerbose"},{"Section":"LogFiles","Key":"MaxLogFilesOnDisk","Value":""},)"
      R"({"Section":"Sëction \"quoted\"","Key":"Key\\with\tescapes\u0001",)"
      R"("Value":"ünïcödé 🦖"}],"CreatedSections":["Core.Log","","LogFiles"],)"
      R"("CreatedFile":true,)"
      R"("IniPath":"C:\\Users\\Pläyer\\AppData\\Local\\TheIsle\\)"
      R"(Saved\\Config\\WindowsClient\\Engine.ini",)"
      R"("AppliedAtLocal":"2024-05-01 18:22:03",)"
      R"("EditInFlight":{"Path":"C:\\Users\\Pläyer\\AppData\\Local\\TheIsle\\)"
      R"(Saved\\Config\\WindowsClient\\Engine.ini",)"
      R"("Before":"12:fedcba9876543210","After":null,"Previous":{"Added":[{"Section":"A",)"
      R"("Key":"B","Value":"C"}],"CreatedSections":["A"],"CreatedFile":true,"IniPath":null,)"
      R"("AppliedAtLocal":null}}},"AlwaysOnTop":true,"CloseToTray":true,"TrayHintShown":true,)"
      R"("WindowLeft":-1920,"WindowTop":-8,"WindowWidth":1024,"WindowHeight":700,)"
      R"("OverlayEnabled":true,"OverlayCorner":3,"OverlaySize":480,"OverlayOpacity":70,)"
      R"("OverlayOpacityChosen":true,"OverlayKey":255,"OverlayHideInMenus":false,)"
      R"("GameViewKey":0,"GameViewOpacity":50,"GameViewScale":200})";
  EXPECT_EQ(settings_json(s), expected);
  EXPECT_EQ(settings_json(load_text(expected)), expected);
  std::string with_unknown = expected;
  // The unknown keys go in at the start, in the middle and at the end of the object, the first
  // with a nested value. Index 1 is just behind the opening brace and size() - 1 is the closing
  // one, so the last insertion brings its comma in front and the others behind.
  with_unknown.insert(1, "\"Unknown\":{\"x\":[1,null]},");
  with_unknown.insert(with_unknown.find("\"AlwaysOnTop\""), "\"LoggingMode2\":true,");
  with_unknown.insert(with_unknown.size() - 1, ",\"zzz\":\"\"");
  EXPECT_EQ(settings_json(load_text(with_unknown)), expected);
}

// Each field alone in a file is read from its key into its member and into nothing else, and
// written back under its key; a bound is applied to what is read. A field that the loading or
// the saving leaves out, or reads from another key, fails here by name. unusual_settings() must
// move every field off its default, so that a new field is tried here and in the round trips.
TEST_F(SettingsTest, EveryFieldIsReadAloneFromItsKeyBoundedAndWrittenUnderIt) {
  Settings unusual = unusual_settings();
  // 31 lies within the field's range of 30 to 100 and is not its default of 85, so it loads
  // unchanged without the chosen flag beside it.
  unusual.OverlayOpacity = 31;  // 70 alone would be taken for an older file's default
  JsonValue written;
  ASSERT_TRUE(parse_json(settings_json(unusual), written));
  const Settings defaults;
  std::size_t fields = 0;
  for_each_setting([&](const char* key, auto member, auto reading) {
    SCOPED_TRACE(key);
    ++fields;
    // A field left at its default would pass the check below even if its key were never read.
    EXPECT_NE(describe(unusual_settings().*member), describe(defaults.*member))
        << "unusual_settings() leaves the field at its default";
    const JsonValue* value = get_member(written, key);
    ASSERT_NE(value, nullptr) << "not written";
    // Builds a file with this one key from the value as it was written, so the test needs no JSON
    // text per field and follows a change of the written form.
    JsonWriter alone;
    alone.begin_object().key(key);
    write_value(alone, *value);
    alone.end_object();
    // Comparing the whole record, and not just this member, also catches a key that is read into a
    // second field.
    Settings expected;
    expected.*member = unusual.*member;
    EXPECT_EQ(describe(load_text(alone.take())), describe(expected));

    // Only fields whose third list entry is a Bound have limits to try; for the others the branch
    // is not compiled. A range of 160 to 480, for example, must turn the two values into 480 and
    // 160. The expectation calls the bound from the list, so this shows that loading applies it,
    // while the limits themselves are spelled out in the test of numbers.
    if constexpr (std::is_same_v<decltype(reading), Bound>) {
      for (const std::int32_t far : {1000000, -1000000}) {
        const Settings loaded =
            load_text("{\"" + std::string(key) + "\":" + std::to_string(far) + "}");
        EXPECT_EQ(describe(loaded.*member), describe(reading(far))) << far;
      }
    }
  });
  // The lambda has found each listed key, so equal counts mean that no other key stands at the top
  // level.
  EXPECT_EQ(written.members.size(), fields) << "a key written besides the fields";
}

// An edit of Engine.ini announced but not yet confirmed is carried whole through the file (the
// next run decides it), and written only while there is one.
TEST_F(SettingsTest, AnEditInFlightRoundTripsAndOtherwiseLeavesNoTrace) {
  Settings s;
  s.Ini.Added = {{"Core.Log", "LogNetPlayerMovement", "VeryVerbose"}};
  s.Ini.IniPath = "C:\\Game\\Engine.ini";
  const std::string plain = settings_json(s);
  EXPECT_EQ(plain.find("EditInFlight"), std::string::npos);
  IniRecordState previous;
  previous.Added = {{"LogFiles", "MaxLogFilesOnDisk", "3"}};
  previous.CreatedSections = {"LogFiles"};
  s.Ini.InFlight = IniEditInFlight{"C:\\Game\\Engine.ini", FileDigest{true, 12, 0xFEDCBA9876543210},
                                   FileDigest{}, previous};
  const Settings loaded = load_text(settings_json(s));
  ASSERT_TRUE(loaded.Ini.InFlight);
  EXPECT_EQ(loaded.Ini.InFlight->path, s.Ini.InFlight->path);
  EXPECT_EQ(loaded.Ini.InFlight->before, s.Ini.InFlight->before);
  EXPECT_EQ(loaded.Ini.InFlight->after, FileDigest{});
  EXPECT_EQ(loaded.Ini.InFlight->previous, previous);
  // Just the base parts are compared here, since the edit in flight was checked piece by piece
  // above.
  EXPECT_EQ(static_cast<const IniRecordState&>(loaded.Ini),
            static_cast<const IniRecordState&>(s.Ini));
  // An announcement that cannot be read whole is no announcement.
  for (const char* broken : {R"("Before":"12")", R"("Before":5)", R"("Before":"12:xyz")"}) {
    std::string text = settings_json(s);
    const std::size_t at = text.find("\"Before\":");
    // Replaces everything from the key up to the next comma, which works because the digest's text
    // has no comma in it. The three replacements are a size without a hash, a number in place of
    // text, and a hash that is not hexadecimal. Path, After and Previous stay intact, yet the
    // whole announcement is dropped.
    text.replace(at, text.find(',', at) - at, broken);
    EXPECT_FALSE(load_text(text).Ini.InFlight) << broken;
  }
}

// ---- Failed saves ----------------------------------------------------------------------------

class FailedSaveTest : public SettingsTest {
 protected:
  // The log path is set for the whole program and not per fixture. TearDown runs before the
  // fixture's members are destroyed, so the path no longer points into the folder when that goes
  // away.
  void SetUp() override { set_log_path(folder / "helper.log"); }
  void TearDown() override { set_log_path(""); }
  std::string log() { return read_text(folder / "helper.log"); }
};

TEST_F(FailedSaveTest, DataFolderThatCannotBeCreatedIsLogged) {
  // A regular file where a parent folder should be: fails even for the superuser.
  write_text(folder / "blocker", "x");
  file = make_settings_file(folder / "blocker/data");
  AppState state;
  Settings settings;
  save_settings(file, settings);

  // Only the end of the log is compared, because text precedes the message on its line. The log is
  // read in binary, so its "\r\n" is seen as written.
  EXPECT_THAT(log(), ::testing::EndsWith(" Saving settings failed\r\n"));
  EXPECT_FALSE(exists(file.settings_path));
}

TEST_F(FailedSaveTest, FailedWriteKeepsThePreviousFileAndTheNextSaveTriesAgain) {
  AppState state;
  Settings settings = unusual_settings();
  save_settings(file, settings);
  const std::string before = read_text(file.settings_path);
  // The first save succeeded and logged nothing, so the message found further down belongs to the
  // blocked save.
  ASSERT_EQ(log(), "");

  // A folder in the way of the temporary file makes the write fail without touching the target.
  const std::string blocker = file.settings_path + ".fernwalk.tmp";
  std::filesystem::create_directory(blocker);
  // The file inside keeps the folder from being removed as an empty one could be, so it stays in
  // the way.
  write_text(blocker + "/inside", "x");
  settings.OverlaySize = 200;
  save_settings(file, settings);

  EXPECT_THAT(log(), ::testing::EndsWith(" Saving settings failed\r\n"));
  EXPECT_EQ(read_text(file.settings_path), before);
  EXPECT_EQ(settings.OverlaySize, 200) << "the in-memory record is kept";

  std::filesystem::remove_all(blocker);
  // The record is saved again without being set again: the 200 that the failed save could not
  // write must still come from memory.
  save_settings(file, settings);
  EXPECT_EQ(load_settings(file).OverlaySize, 200);
  // The first and last occurrence are the same one, so the message stands in the log once. That it
  // is there at all was checked after the failed save; without that, two failed searches would
  // compare equal too.
  EXPECT_EQ(log().find("Saving settings failed"), log().rfind("Saving settings failed"))
      << "a successful save logs nothing";
}

}  // namespace
}  // namespace fernwalk
