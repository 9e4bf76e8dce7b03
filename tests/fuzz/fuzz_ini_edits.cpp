// The program's two edits of Engine.ini on arbitrary files: adding its lines and removing them
// again keeps every line of the user's, in the file's own encoding, as check_edit_property in
// tests/support/ini_edit_property.h states it. The first input byte picks the log count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../support/ini_edit_property.h"

extern "C" const char* const* fernwalk_fuzz_seeds() {
  static const char* const seeds[] = {
      "\x01[/Script/Engine.Engine]\r\nbSmoothFrameRate=True\r\n\r\n\r\n",
      "\x05[Core.Log]\nLogNetPlayerMovement=VeryVerbose\n\n[LogFiles]\nMaxLogFilesOnDisk=3\n",
      "\xff[core.log]\r\nlogplayercontroller = Log ; mine\r\n+LogNetPlayerMovement=VeryVerbose",
      "\x02\xEF\xBB\xBF; comment\n[Core.Log]\n[Core.Log] ; x\n-Key=1\n.Key=2\n!Key\n\n",
      "\x03\xFF\xFE[",  // seeds are C strings, so UTF-16 text (full of NULs) only starts here
      "\x04A=1\nB\r",
      nullptr};
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int keep = data[0] > 200 ? -1 : data[0] % 101;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto entries = fernwalk::testing::program_entries(keep);
  const fernwalk::testing::EditRun run = fernwalk::testing::add_then_remove(file, entries);
  const std::string failure =
      fernwalk::testing::check_edit_property(file, run.on, run.off, entries);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\nfile: %s\nON:   %s\nOFF:  %s\n", failure.c_str(),
                 fernwalk::testing::escaped(file).c_str(),
                 fernwalk::testing::escaped(run.on).c_str(),
                 fernwalk::testing::escaped(run.off).c_str());
    std::abort();
  }
  return 0;
}
