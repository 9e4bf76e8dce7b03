// Cutting a log into lines must not depend on where the reads happened to stop. The input's
// first two bytes choose the read sizes; the rest is the log. Cutting it in those pieces must
// keep exactly the lines, and leave exactly the unfinished line, that cutting it at once does,
// and both must agree with a plain cut that knows nothing of pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/log_line.h"
#include "tracking/log_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every "\n" ends a line; one "\r" before it goes; blank lines and lines without a marker are
// not kept. Returns the bytes after the last "\n".
std::string plain_cut(std::string_view log, std::vector<std::string>& kept) {
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string_view::npos; start = end + 1) {
    std::string_view line = log.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && fernwalk::is_interesting_line(line)) kept.emplace_back(line);
  }
  return std::string(log.substr(start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t longest_piece = 1 + data[0] % 64;
  std::uint32_t state = data[1] + 1u;
  const std::string_view log(reinterpret_cast<const char*>(data + 2), size - 2);
  // Past the pending limit, pieces legitimately drop what a single cut keeps.
  if (log.size() > fernwalk::max_pending_line_bytes) return 0;

  std::string whole_pending;
  std::vector<std::string> whole;
  fernwalk::split_lines(log, whole_pending, whole);

  std::string pending;
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < log.size();) {
    state = state * 1103515245u + 12345u;
    const std::size_t piece = 1 + (state >> 16) % longest_piece;
    fernwalk::split_lines(log.substr(at, piece), pending, pieces);
    at += piece;
  }
  check(pieces == whole);
  check(pending == whole_pending);

  std::vector<std::string> plain;
  check(plain_cut(log, plain) == whole_pending);
  check(plain == whole);
  for (const std::string& line : whole) {
    check(!line.empty());
    check(line.find('\n') == std::string::npos);
    // A kept line ends in "\r" only when the log had two of them before the "\n".
    if (line.ends_with('\r')) check(log.find(line + "\r\n") != std::string_view::npos);
  }
  return 0;
}

extern "C" const char* const* fernwalk_fuzz_seeds() {
  static const char* const seeds[] = {
      "\x07\x01Log file open, 03/14/25 18:02:11\r\nLogInit: Engine Version: 5.5.4-0\r\n",
      "\x20\x33[2025.03.14-18.05.22:123][ 12]LogNetPlayerMovement: VeryVerbose: ClientMove Time "
      "1.0 "
      "Velocity X=1.0 Y=2.0 Z=3.0 Position X=4.0 Y=5.0 Z=6.0 Rotation R(P=0.0 Y=90.0 R=0.0) Mode "
      "Walking\r\n"
      "[2025.03.14-18.05.22:124][ 12]LogTemp: chatter\r\n",
      "\x03\x09\n\r\n\r\r\nClientMove Time\r\r\n\rWelcomed by server (Level: /Game/M.M)\r",
      "\x3f\xff[1][2]LogOnline: Rich presence: x (steam_display=#TI_Surviving)\r\n"
      "LogViewport: MouseCaptureMode Changed, a -> NoCapture\nqueue join response (ServerId=1 Ip=2 "
      "Port=3)",
      nullptr,
  };
  return seeds;
}
