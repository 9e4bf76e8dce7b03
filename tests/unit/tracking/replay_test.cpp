#include "tracking/replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"
#include "tracking/log_line.h"
#include "tracking/session_messages.h"

namespace fernwalk {
namespace {

// Passing true writes the exact number of positions, so a lost or doubled movement shows even if
// it left no trail point.
std::string messages(const Session& session) {
  return session_message(session, true) + '\n' + pos_message(session, is_live(session)) + '\n' +
         trail_message(session);
}

// The replay's two threads take the reads in turn, each parsing its own while the other reads,
// and apply them in order. However it is cut into reads (lines cut at nearly every read's edge,
// many reads taken by each thread, reads of many lines), a log must come out exactly as
// applying its lines in order.
TEST(Replay, AnyCutIntoReadsGivesTheSessionOfTheLinesInOrder) {
  std::ostringstream log;
  log << "Log file open, 03/14/25 18:02:11\r\n"
         "[2025.03.14-18.02.30:000][  4]LogNet: Welcomed by server (Level: "
         "/Game/TheIsle/Maps/Gateway/Gateway.Gateway, Game: /Game/Modes/Mode)\r\n";
  for (int n = 0; n < 2000; ++n) {
    log << "[2025.03.14-18.05.22:123][ 12]LogTemp: chatter " << n << "\r\n"
        << "[2025.03.14-18.05." << 10 + n / 50 << ":" << 100 + n % 50 * 18
        << "][ 12]LogNetPlayerMovement: VeryVerbose: ClientMove Time " << n
        << ".0 Velocity X=10.0 Y=0.0 Z=0.0 Position X=" << 1000 + n * 37 % 500
        << ".0 Y=" << 2000 + n * 11 << ".0 Z=300.0 Rotation R(P=0.0 Y=" << n % 360
        << ".5 R=0.0) Mode Walking\r\n";
  }
  testing::TempFolder folder;
  const std::string path = folder / "TheIsle.log";
  std::ofstream(path, std::ios::binary) << log.str();

  Session expected;
  std::istringstream lines(log.str());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const LogEvent event = parse_log_line(line);
    if (event.kind != LogEventKind::None) apply_event(expected, event);
  }
  ASSERT_GT(expected.positions, 1500u);

  for (const std::uint64_t chunk_limit : {97u, 4099u, 262144u}) {
    SCOPED_TRACE(chunk_limit);
    Session replayed;
    ASSERT_TRUE(replay_log(path, chunk_limit, replayed));
    EXPECT_EQ(messages(replayed), messages(expected));
  }
}

TEST(Replay, AMissingLogIsNotReadToItsEnd) {
  testing::TempFolder folder;
  Session session;
  EXPECT_FALSE(replay_log(folder / "missing.log", 97, session));
}

}  // namespace
}  // namespace fernwalk
