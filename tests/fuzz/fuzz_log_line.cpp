// Feeds one log line to the pre-selection and the parser. Checks that every line the parser
// turns into an event survives the pre-selection, that the pre-selection agrees with a plain
// marker-by-marker search, and that the event, applied to a session, gives messages that are
// valid JSON objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/json.h"
#include "support/interesting_markers.h"
#include "tracking/log_line.h"
#include "tracking/session.h"
#include "tracking/session_messages.h"

namespace {

using namespace fernwalk;

// The pre-selection written the slow, obvious way.
bool reference_interesting(std::string_view line) {
  // The opening line counts only at the very start, while the markers below count anywhere. The
  // literal is exactly 14 characters, so the lengths must change together. A shorter or empty line
  // yields a shorter piece, which compares unequal.
  if (line.substr(0, 14) == "Log file open,") return true;
  for (std::string_view marker : testing::interesting_markers) {
    if (line.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// Aborts instead of using assert, so the checks still hold in builds that define NDEBUG, and a
// failed one ends the process where the fuzzer or the smoke driver shows it.
void require(bool condition) {
  if (!condition) std::abort();
}

// Valid JSON is not enough: a bare array, string or number parses but fails the second check.
void require_json_object(const std::string& text) {
  JsonValue value;
  require(parse_json(text, value));
  require(value.kind == JsonKind::Object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view of the raw bytes, not a C string: zero bytes and line breaks inside the input stay part
  // of the line, and a size of 0 gives an empty line.
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const bool interesting = is_interesting_line(line);
  // Equality catches both a line wrongly dropped and one wrongly let through.
  require(interesting == reference_interesting(line));

  // Parsed whatever the pre-selection said. Skipping uninteresting lines here would leave the
  // later check with nothing to catch.
  const LogEvent event = parse_log_line(line);
  (void)parse_log_timestamp(line);
  if (event.kind == LogEventKind::None) return 0;
  // This holds one way only: an interesting line may give no event, but an event must come from an
  // interesting line.
  require(interesting);

  // A new session for each input keeps a failure reproducible from that input alone.
  Session session;
  apply_event(session, event);
  // Twice, so that movement reaches the trail's distance rule and a pawn its comparison.
  apply_event(session, event);
  require_json_object(session_message(session, true));
  require_json_object(session_message(session, false));
  // Passes the event's own time, not a clock reading, so a saved input repeats the same call.
  require_json_object(pos_message(session, is_live(session, event.time)));
  require_json_object(trail_message(session));
  return 0;
}

extern "C" const char* const* fernwalk_fuzz_seeds() {
  // Static, because the caller walks the array after this function returns, up to the closing null
  // pointer. Adjacent literals join into one seed, so a lost comma would merge two.
  static const char* const seeds[] = {
      "Log file open, 05/01/24 18:22:03",
      "[2024.05.01-18.22.03:045][123]LogNetPlayerMovement: VeryVerbose: ClientMove Time 123.45 "
      "Acceleration X=0.000 Y=0.000 Z=0.000 Velocity X=-12.500 Y=300.250 Z=0.000 Position "
      "X=-123456.789 Y=234567.891 Z=12345.678 Rotation R(P=0.000000 Y=-87.654321 R=0.000000) Mode "
      "Walking",
      "[2024.05.01-18.22.04:112][130]LogNetPlayerMovement: VeryVerbose: ClientMove Time 124.1 "
      "Velocity X=+1e3 Y=1.2.3 Z=-0.5E-1 Position X=5 Y=6 Z=7 Rotation R(Y=12.5) Mode Swimming\r",
      "[2024.05.01-18.21.58:301][ 98]LogPlayerController: Display: ClientRestart_Implementation "
      "BP_Dryosaurus_C_2147483621, Possess",
      "[2024.05.01-18.21.40:007][ 80]LogNet: Welcomed by server (Level: "
      "/Game/Maps/Gateway/Gateway.Gateway, Game: /Script/TI.TIGameMode)",
      "[2024.05.01-18.21.59:777][ 99]LogTheIsleOnline: Rich presence: Dryosaurus on Gateway "
      "(steam_display=#TI_Surviving)",
      "[2024.05.01-18.21.30:550][ 70]LogTheIsleJoin: queue join response: Success "
      "(ServerId=7f3a9c21 "
      "Ip=203.0.113.45 Port=7777 Queue=0)",
      "[2024.05.01-18.21.35:000][ 75]LogNet: Browse: 203.0.113.45:7777//Game/Maps/Gateway/Gateway",
      "[2024.05.01-18.20.01:000][  0]LogHAL: Log category LogNetPlayerMovement verbosity has been "
      "raised to VeryVerbose.",
      "LogInit: Engine Version: 5.1.1-0+++UE5+Release-5.1",
      "[2024.05.01-18.22.10:900][140]LogViewport: Display: Viewport MouseCaptureMode Changed, "
      "CapturePermanently -> NoCapture",
      "[2024.05.01-18.20.02:250][  1]LogNetVersion: TheIsle 0.18.24.1, NetCL: 0, EngineNetVer: 30",
      "[2024.05.01-18.20.02:251][  1]LogNetVersion: Set ProjectVersion to 0.18.24.1. Checksum "
      "follows.",
      "[2024.05.01-18.22.03:045][123]LogStreaming: Display: Flushing async loaders.",
      nullptr,
  };
  return seeds;
}
