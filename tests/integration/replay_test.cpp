// "fernwalk --replay FILE" run as a real program: what does Fernwalk see in a game log?
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace fernwalk {
namespace {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// std::system hands the line to the system's shell: cmd.exe on Windows, told apart here by its
// path separator so that the test needs no platform switch.
constexpr bool shell_is_cmd = std::filesystem::path::preferred_separator == '\\';

// cmd.exe drops the first and the last quote of a line starting with one: the quoted program
// path would lose its opening quote and the last redirection its closing one. One more pair
// around the whole line is what it drops instead.
std::string for_the_shell(const std::string& line) {
  return shell_is_cmd ? "\"" + line + "\"" : line;
}

// Runs a command line through the shell with both outputs captured in files of `folder`.
ProgramRun run(const testing::TempFolder& folder, const std::string& command) {
  const std::string out = folder / "stdout.txt";
  const std::string err = folder / "stderr.txt";
  const int status =
      std::system(for_the_shell(command + " >\"" + out + "\" 2>\"" + err + "\"").c_str());
  ProgramRun result;
  // std::system gives the exit code itself on Windows and a wait status (code * 256) on POSIX.
  result.exit_code = status > 255 ? status >> 8 : status;
  result.out = read_all(out);
  result.err = read_all(err);
  return result;
}

ProgramRun replay(const testing::TempFolder& folder, const std::string& file) {
  return run(folder, "\"" FERNWALK_PROGRAM "\" --replay \"" + file + "\"");
}

// A short evening: start, main menu, joining a server, a dinosaur, three steps, chatter and a
// last line the game has not finished writing yet.
const char* const evening =
    "\xEF\xBB\xBFLog file open, 03/14/25 18:02:11\r\n"
    "LogInit: Engine Version: 5.5.4-0+++isle+evrima-release\r\n"
    "LogHAL: Log category LogNetPlayerMovement verbosity has been raised to VeryVerbose.\r\n"
    "[2025.03.14-18.02.12:000][  0]LogNetVersion: TheIsle 0.19.64.2, NetCL: 0\r\n"
    "[2025.03.14-18.02.13:000][  1]LogOnline: Display: Rich presence: In the main menu "
    "(steam_display=#TI_MainMenu)\r\n"
    "[2025.03.14-18.02.20:000][  2]LogIsleQueue: Display: queue join response: Accepted "
    "(ServerId=abc123 "
    "Ip=203.0.113.24 Port=7777 Position=3)\r\n"
    "[2025.03.14-18.02.25:000][  3]LogNet: Browse: "
    "203.0.113.24:7777/Game/TheIsle/Maps/Lobby?Name=Player\r\n"
    "[2025.03.14-18.02.30:000][  4]LogNet: Welcomed by server (Level: "
    "/Game/TheIsle/Maps/Gateway/Gateway.Gateway, "
    "Game: /Game/Modes/Mode)\r\n"
    "[2025.03.14-18.02.40:000][  5]LogPlayerController: Verbose: ClientRestart_Implementation "
    "BP_Stegosaurus_C_2147\r\n"
    "[2025.03.14-18.02.41:000][  6]LogOnline: Display: Rich presence: Surviving as Stegosaurus "
    "(steam_display=#TI_Surviving)\r\n"
    "[2025.03.14-18.02.42:250][  7]LogNetPlayerMovement: VeryVerbose: ClientMove Time 1.0 Velocity "
    "X=10.0 "
    "Y=0.0 Z=0.0 Position X=1000.0 Y=2000.0 Z=300.0 Rotation R(P=0.0 Y=90.5 R=0.0) Mode Walking\r\n"
    "[2025.03.14-18.02.43:500][  8]LogTemp: Display: Weather transition to Rain over 120 s\r\n"
    "[2025.03.14-18.02.43:500][  8]LogNetPlayerMovement: VeryVerbose: ClientMove Time 2.0 Velocity "
    "X=50.0 "
    "Y=0.0 Z=0.0 Position X=1050.0 Y=2000.0 Z=300.0 Rotation R(P=0.0 Y=91.5 R=0.0) Mode Walking\r\n"
    "[2025.03.14-18.02.44:750][  9]LogNetPlayerMovement: VeryVerbose: ClientMove Time 3.0 Velocity "
    "X=150.26 "
    "Y=-0.44 Z=1.0 Position X=1200.0 Y=2000.0 Z=301.5 Rotation R(P=0.0 Y=-12.346 R=0.0) Mode "
    "Swimming\r\n"
    "[2025.03.14-18.02.45:000][ 10]LogNetPlayerMovement: VeryVerbose: ClientMove Time 4.0 Velocity "
    "X=1.0 "
    "Y=0.0 Z=0.0 Position X=9999.0 Y=9999.0";

TEST(Replay, PrintsTheSessionPositionAndTrailOfALog) {
  testing::TempFolder folder;
  const std::string log = folder / "TheIsle.log";
  std::ofstream(log, std::ios::binary) << evening;

  const ProgramRun result = replay(folder, log);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      "{\"t\":\"session\",\"session\":1,\"gameStarted\":\"Log file open, 03/14/25 18:02:11\","
      "\"version\":\"0.19.64.2\",\"state\":\"Playing\",\"stateText\":\"Surviving as Stegosaurus\","
      "\"connected\":true,\"map\":\"Gateway\",\"serverId\":\"abc123\",\"serverAddress\":\"203.0."
      "113.24:7777\","
      "\"serverKey\":\"addr:203.0.113.24:7777\",\"species\":\"Stegosaurus\",\"pawn\":\"BP_"
      "Stegosaurus_C_2147\","
      "\"loggingOn\":true,\"engine\":\"5.5.4\",\"positions\":3}\n"
      "{\"t\":\"pos\",\"pos\":{\"time\":1741975364.750,\"x\":1200.0,\"y\":2000.0,\"z\":301.5,"
      "\"vx\":150.3,"
      "\"vy\":-0.4,\"vz\":1.0,\"yaw\":-12.35,\"mode\":\"Swimming\",\"live\":false}}\n"
      "{\"t\":\"trail\",\"segments\":[[[1000,2000],[1200,2000]]]}\n");
}

TEST(Replay, AnEmptyLogGivesTheEmptySession) {
  testing::TempFolder folder;
  const std::string log = folder / "TheIsle.log";
  std::ofstream(log, std::ios::binary) << "";

  const ProgramRun result = replay(folder, log);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "{\"t\":\"session\",\"session\":0,\"gameStarted\":null,\"version\":null,\"state\":"
            "\"Unknown\","
            "\"stateText\":null,\"connected\":false,\"map\":null,\"serverId\":null,"
            "\"serverAddress\":null,"
            "\"serverKey\":null,\"species\":null,\"pawn\":null,\"loggingOn\":false,\"engine\":null,"
            "\"positions\":0}\n"
            "{\"t\":\"pos\",\"pos\":null}\n"
            "{\"t\":\"trail\",\"segments\":[]}\n");
}

TEST(Replay, AFileThatCannotBeReadIsOneLineOnStderrAndExitCodeTwo) {
  testing::TempFolder folder;
  for (const std::string& path : {folder / "missing.log", folder.path()}) {
    SCOPED_TRACE(path);
    const ProgramRun result = replay(folder, path);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    const std::string start = "fernwalk: cannot read " + path + ": ";
    EXPECT_EQ(result.err.substr(0, start.size()), start);
    EXPECT_GT(result.err.size(), start.size() + 1) << "no reason given";
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1)
        << "not exactly one line: " << result.err;
  }
}

// The generator's logs are what run.sh and the benchmark show; Fernwalk must understand them.
// Linux always has the generator's python3. A Windows system may have no Python at all (wine
// has none); there replay_win32_compare_test.sh replays generated logs with the Windows
// program and compares its output byte for byte with the Linux program's.
TEST(Replay, UnderstandsTheGeneratedLog) {
  testing::TempFolder folder;
  if (shell_is_cmd && run(folder, "python3 --version").exit_code != 0) {
    GTEST_SKIP() << "python3 cannot be started on this system";
  }
  const std::string log = folder / "TheIsle.log";
  const std::string generate = "python3 \"" FERNWALK_SOURCE_DIR
                               "/tools/gen-log.py\" --seed 7 --size 400000 --out \"" +
                               log + "\"";
  ASSERT_EQ(run(folder, generate).exit_code, 0);
  const std::string first = read_all(log);
  ASSERT_EQ(run(folder, generate).exit_code, 0);
  EXPECT_EQ(read_all(log), first) << "the same seed must give the same log";
  EXPECT_LE(first.size(), 400000u);
  EXPECT_GT(first.size(), 399000u);

  const ProgramRun result = replay(folder, log);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const char* expected :
       {"{\"t\":\"session\",\"session\":1,\"gameStarted\":\"Log file open, ",
        "\"version\":\"0.19.64.2\"", "\"connected\":true", "\"loggingOn\":true",
        "\"engine\":\"5.5.4\"", "\n{\"t\":\"pos\",\"pos\":{\"time\":",
        "\"live\":false}}\n{\"t\":\"trail\",\"segments\":[[["}) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << " not in\n"
                                                            << result.out.substr(0, 2000);
  }
}

}  // namespace
}  // namespace fernwalk
