// The real program in headless mode (`fernwalk --headless`) in a sandbox home folder, against
// the game simulator (tools/simulate-game.py): the page bridge on stdio, live pushes while a
// game is played, Engine.ini kept in line with the settings and the game's process, and the
// orderly exit. Every wait polls for a condition with a generous limit, so a slow, loaded
// machine only makes the test slower.
//
// The same tests run against the Windows build under wine (headless_wine_test.sh) when the
// environment names it:
//   FERNWALK_HEADLESS_EXE       Fernwalk.exe, run with scripts/wine-run.sh in $WINEPREFIX;
//   FERNWALK_HEADLESS_APP_DATA  that prefix's LocalAppData folder as a Linux path: the game's
//                               folder and Fernwalk's data folder live there, and each test
//                               starts with neither;
//   FERNWALK_HEADLESS_GAME_EXE  the Windows stand-in for the game's process, which the
//                               simulator runs under the game's image name (wine's Fernwalk
//                               sees only the processes of its own prefix).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "foundation/json.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::environment_value;
using testing::eventually;
using testing::file_bytes;
using testing::TempFolder;

constexpr std::string_view user_lines =
    "[/Script/Engine.RendererSettings]\r\nr.MotionBlurQuality=0\r\n";
constexpr std::string_view movement_line = "LogNetPlayerMovement=VeryVerbose";
constexpr std::string_view exit_notice =
    "The game is running, so the log setting stays in Engine.ini for now. It is removed the next "
    "time you exit Fernwalk while the game is closed.";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

bool is_push_of(std::string_view line, std::string_view part) {
  return line.starts_with(R"({"push":[)") && contains(line, part);
}

// A "pos" push whose position is live.
bool is_live_position(std::string_view line) {
  JsonValue push;
  if (!line.starts_with(R"({"push":[)") || !parse_json(line, push)) return false;
  const JsonValue* batch = get_member(push, "push");
  if (batch == nullptr) return false;
  for (const JsonValue& message : batch->items) {
    const JsonValue* pos = get_member(message, "pos");
    if (get_string(message, "t", "") == "pos" && pos != nullptr && pos->kind == JsonKind::Object &&
        get_bool(*pos, "live", false)) {
      return true;
    }
  }
  return false;
}

// The first line of `fernwalk`'s from `from` on that `match` accepts, waited for as long as the
// simulated game still writes what the line would report, however slowly a loaded machine gets
// there; once the game has ended, Fernwalk is given a few passes to read its last lines.
std::optional<std::size_t> wait_while_game_plays(ChildProcess& fernwalk, ChildProcess& game,
                                                 const std::function<bool(std::string_view)>& match,
                                                 std::size_t from = 0) {
  using namespace std::chrono_literals;
  for (;;) {
    if (auto found = fernwalk.wait_for_line(match, 1s, from)) return found;
    if (game.wait_for_exit(0ms)) return fernwalk.wait_for_line(match, 30s, from);
  }
}

// Every thread of process `pid` is stopped (SIGSTOP has been taken by all of them), so signals
// sent now wait until it continues.
bool all_threads_stopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    // The state follows the command name in parentheses, which may itself hold them.
    const std::string stat = file_bytes(task.path().string() + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') {
      return false;
    }
  }
  return !error;
}

// The program under test and where it and the game keep their files.
struct ProgramUnderTest {
  std::vector<std::string> command;  // without the program's own arguments
  std::string app_data;              // empty: the sandbox home's .local/share
  std::string data_folder_name;
  std::string game_stand_in;  // empty: the simulator's own stand-in for the game
  std::string problem;        // why the environment names no usable program
};

ProgramUnderTest program_under_test() {
  const std::string exe = environment_value("FERNWALK_HEADLESS_EXE");
  if (exe.empty()) return {{FERNWALK_PROGRAM}, "", "fernwalk", "", ""};
  ProgramUnderTest windows{{std::string(FERNWALK_SOURCE_DIR) + "/scripts/wine-run.sh", exe},
                           environment_value("FERNWALK_HEADLESS_APP_DATA"),
                           "Fernwalk",
                           environment_value("FERNWALK_HEADLESS_GAME_EXE"),
                           ""};
  if (windows.app_data.empty() || windows.game_stand_in.empty()) {
    windows.problem =
        "FERNWALK_HEADLESS_EXE needs FERNWALK_HEADLESS_APP_DATA and FERNWALK_HEADLESS_GAME_EXE";
  }
  return windows;
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(target.problem.empty()) << target.problem;
    if (!target.app_data.empty()) {
      // A wine prefix outlives the test: start as a first run with no game folder, as a fresh
      // home folder does.
      std::filesystem::remove_all(app_data + "/TheIsle");
      std::filesystem::remove_all(data);
    }
    std::filesystem::create_directories(game + "/Logs");
    std::filesystem::create_directories(game + "/Config/WindowsClient");
    std::ofstream(engine_ini, std::ios::binary) << user_lines;
  }

  std::unique_ptr<ChildProcess> start_fernwalk() {
    std::vector<std::string> argv = target.command;
    argv.push_back("--headless");
    auto program = std::make_unique<ChildProcess>(argv, testing::sandbox_environment(home.path()));
    EXPECT_TRUE(program->started());
    return program;
  }

  // Returns once the simulator has said `ready` (or after a generous wait).
  std::unique_ptr<ChildProcess> start_simulator(std::vector<std::string> options,
                                                std::string_view ready) {
    std::vector<std::string> argv = {"python3",
                                     std::string(FERNWALK_SOURCE_DIR) + "/tools/simulate-game.py"};
    if (target.app_data.empty()) {
      argv.insert(argv.end(), {"--home", home.path()});
    } else {
      argv.insert(argv.end(),
                  {"--app-data", target.app_data, "--windows-game", target.game_stand_in});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    auto simulator =
        std::make_unique<ChildProcess>(argv, testing::sandbox_environment(home.path()));
    EXPECT_TRUE(simulator->started());
    EXPECT_TRUE(simulator->wait_for_text(ready, 60s)) << simulator->error_text();
    return simulator;
  }

  static void stop_simulator(std::unique_ptr<ChildProcess>& simulator) {
    simulator->signal(SIGTERM);
    EXPECT_TRUE(simulator->wait_for_exit(30s));
    // Once it has said so, the game's process is gone too.
    simulator.reset();
  }

  // Sends a request and returns its reply line.
  static std::string call(ChildProcess& program, int id, std::string_view fn,
                          std::string_view args) {
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",\"result\":";
    program.send_line("{\"id\":" + std::to_string(id) + ",\"fn\":\"" + std::string(fn) +
                      "\",\"args\":" + std::string(args) + "}");
    const auto at =
        program.wait_for_line([&](std::string_view line) { return line.starts_with(prefix); }, 30s);
    return at ? program.line(*at) : std::string();
  }

  std::string ini() const { return file_bytes(engine_ini); }
  bool ini_has_lines() const { return contains(ini(), movement_line); }

  TempFolder home;
  const ProgramUnderTest target = program_under_test();
  const std::string app_data = target.app_data.empty() ? home / ".local/share" : target.app_data;
  const std::string game = app_data + "/TheIsle/Saved";
  const std::string engine_ini = game + "/Config/WindowsClient/Engine.ini";
  const std::string data = app_data + "/" + target.data_folder_name;
};

TEST_F(HeadlessTest, ServesThePageAndFollowsALiveGame) {
  auto fernwalk = start_fernwalk();

  const std::string hello = call(*fernwalk, 1, "fernHello", "[]");
  EXPECT_TRUE(hello.starts_with(
      R"({"id":1,"result":{"t":"snapshot","host":{"t":"host","version":"0.3.17")"))
      << hello;

  // Lines that are not requests change nothing and get the error line; the retry button of the
  // offline page has nothing to do here.
  const std::size_t before_errors = fernwalk->line_count();
  for (const char* line : {"not json", R"({"id":2,"fn":"fernShape","args":[]})",
                           R"({"id":"3","fn":"fernHello","args":[]})",
                           R"({"id":4,"fn":"fernCommand","args":"exit"})"}) {
    fernwalk->send_line(line);
  }
  EXPECT_EQ(call(*fernwalk, 5, "fernRetry", "[]"), R"({"id":5,"result":{"ok":true}})");
  std::size_t errors = 0;
  for (const auto& line : fernwalk->lines())
    errors += line.text == R"({"error":"bad request line"})";
  EXPECT_EQ(errors, 4u);
  EXPECT_GT(fernwalk->line_count(), before_errors);

  // No game runs: the logging lines go in, beside the user's own.
  ASSERT_TRUE(eventually([&] { return ini_has_lines(); }, 20s)) << ini();
  EXPECT_TRUE(ini().starts_with(user_lines)) << ini();

  auto simulator = start_simulator({"--speed", "2", "--walk", "3", "--pause", "1", "--seconds",
                                    "90", "--game-process", "during-play"},
                                   "game folders");

  // The player walks on the first server: live positions arrive as pushes.
  const auto first_server = wait_while_game_plays(*fernwalk, *simulator, [](std::string_view line) {
    return is_push_of(line, R"("t":"session")") && contains(line, "203.0.113.24:7777");
  });
  ASSERT_TRUE(first_server) << simulator->error_text();
  const auto live = wait_while_game_plays(*fernwalk, *simulator, is_live_position, *first_server);
  ASSERT_TRUE(live);
  EXPECT_TRUE(wait_while_game_plays(*fernwalk, *simulator, [](std::string_view line) {
    return is_push_of(line, R"("species":")");
  }));
  // Positions keep coming, one push per pass with movement: ten of them.
  std::optional<std::size_t> latest = live;
  int live_pushes = 1;
  while (latest && live_pushes < 10) {
    latest = wait_while_game_plays(*fernwalk, *simulator, is_live_position, *latest + 1);
    live_pushes += latest.has_value();
  }
  EXPECT_EQ(live_pushes, 10);

  // The game restarts with a new log and joins another server: a new "session" message.
  EXPECT_TRUE(wait_while_game_plays(
      *fernwalk, *simulator,
      [](std::string_view line) {
        return is_push_of(line, R"("t":"session")") && contains(line, "198.51.100.12:7777") &&
               contains(line, R"("map":"Spiro")");
      },
      *first_server));

  const std::string bye = call(*fernwalk, 9, "fernCommand", R"(["exit"])");
  EXPECT_EQ(bye, R"({"id":9,"result":{"ok":true}})");
  EXPECT_EQ(fernwalk->wait_for_exit(30s), 0);
  const std::string log = file_bytes(data + "/helper.log");
  EXPECT_TRUE(contains(log, " Start 0.3.17 (first run)\r\n")) << log;
  EXPECT_TRUE(contains(log, " Exit\r\n")) << log;
  stop_simulator(simulator);
}

// The game's first run under Proton makes its folder after Fernwalk has started: a game check
// finds it in the prefix, and from then on the game's log and Engine.ini there are followed.
TEST_F(HeadlessTest, FollowsAGameFolderMadeAfterTheStart) {
  if (!target.app_data.empty()) GTEST_SKIP() << "the Windows program's game folder never moves";
  std::filesystem::remove_all(app_data + "/TheIsle");
  const std::string prefix = home /
                             ".local/share/Steam/steamapps/compatdata/376210/pfx/drive_c/"
                             "users/steamuser/AppData/Local";
  std::filesystem::create_directories(prefix);
  auto fernwalk = start_fernwalk();
  call(*fernwalk, 1, "fernHello", "[]");

  ChildProcess simulator(
      {"python3", std::string(FERNWALK_SOURCE_DIR) + "/tools/simulate-game.py", "--app-data",
       prefix, "--speed", "2", "--seconds", "60", "--game-process", "never"},
      testing::sandbox_environment(home.path()));
  ASSERT_TRUE(simulator.wait_for_text("game folders", 60s)) << simulator.error_text();
  EXPECT_TRUE(wait_while_game_plays(*fernwalk, simulator, [](std::string_view line) {
    return is_push_of(line, R"("t":"session")") && contains(line, "203.0.113.24:7777");
  }));
  const std::string prefix_ini = prefix + "/TheIsle/Saved/Config/WindowsClient/Engine.ini";
  EXPECT_TRUE(
      eventually([&] { return contains(file_bytes(prefix_ini), "LogNetPlayerMovement"); }, 30s))
      << file_bytes(prefix_ini);
  EXPECT_TRUE(contains(file_bytes(data + "/helper.log"), " Found the game's folder: " + prefix));
  simulator.signal(SIGTERM);
  EXPECT_TRUE(simulator.wait_for_exit(30s));
  call(*fernwalk, 2, "fernCommand", R"(["exit"])");
  EXPECT_EQ(fernwalk->wait_for_exit(30s), 0);
}

TEST_F(HeadlessTest, KeepsEngineIniInLineWithTheSettingsAndTheGame) {
  // The game is already running when Fernwalk starts: Engine.ini is left alone.
  auto simulator =
      start_simulator({"--seconds", "300", "--game-process", "always"}, "game process");
  auto fernwalk = start_fernwalk();
  call(*fernwalk, 1, "fernHello", "[]");
  const auto waiting = fernwalk->wait_for_line(
      [](std::string_view line) {
        return contains(line, R"("gameRunning":true)") &&
               contains(line, R"("waitingForGameToClose":true)");
      },
      30s);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(ini(), user_lines);

  // The game closes: the lines go in within a process check or two.
  stop_simulator(simulator);
  EXPECT_TRUE(eventually([&] { return ini_has_lines(); }, 20s)) << ini();

  // Turning logging off takes them out at once, and on puts them back at once.
  const std::string off = call(*fernwalk, 2, "fernCommand", R"(["setLogging",{"enabled":false}])");
  EXPECT_TRUE(contains(off, R"("logging":{"enabled":false)")) << off;
  EXPECT_EQ(ini(), user_lines);
  call(*fernwalk, 3, "fernCommand", R"(["setLogging", {"enabled": true}])");
  EXPECT_TRUE(ini_has_lines()) << ini();
  EXPECT_TRUE(ini().starts_with(user_lines)) << ini();
  const std::string mode =
      call(*fernwalk, 4, "fernCommand", R"(["setMode",{"mode":"onlyWhileAppRuns"}])");
  EXPECT_TRUE(contains(mode, R"("mode":"onlyWhileAppRuns")")) << mode;

  // Exit while the game runs: the lines stay and the user is told why.
  const std::size_t before_game = fernwalk->line_count();
  simulator = start_simulator({"--seconds", "300", "--game-process", "always"}, "game process");
  EXPECT_TRUE(fernwalk->wait_for_line(
      [](std::string_view line) { return is_push_of(line, R"("gameRunning":true)"); }, 30s,
      before_game));
  call(*fernwalk, 5, "fernCommand", R"(["exit"])");
  EXPECT_EQ(fernwalk->wait_for_exit(30s), 0);
  EXPECT_TRUE(contains(fernwalk->error_text(), exit_notice)) << fernwalk->error_text();
  EXPECT_TRUE(ini_has_lines()) << ini();
  stop_simulator(simulator);

  // The next start finds the lines wanted; its exit at the end of input, with the game closed,
  // takes them out and leaves the user's lines.
  fernwalk = start_fernwalk();
  call(*fernwalk, 1, "fernHello", "[]");
  fernwalk->close_input();
  EXPECT_EQ(fernwalk->wait_for_exit(30s), 0);
  EXPECT_EQ(ini(), user_lines);
  EXPECT_TRUE(fernwalk->error_text().empty()) << fernwalk->error_text();

  const std::string settings = file_bytes(data + "/settings.json");
  EXPECT_TRUE(contains(settings, R"("LoggingMode":"OnlyWhileAppRuns")")) << settings;
  EXPECT_TRUE(contains(settings, R"("Added":[])")) << settings;
  const std::string log = file_bytes(data + "/helper.log");
  EXPECT_EQ(count_of(log, " Start 0.3.17 (first run)\r\n"), 1u) << log;
  EXPECT_EQ(count_of(log, " Start 0.3.17\r\n"), 1u) << log;
  EXPECT_EQ(count_of(log, " Exit\r\n"), 2u) << log;
  EXPECT_TRUE(contains(log, "Logging setting turned off")) << log;
}

// Two copies would change the same settings and Engine.ini: a headless copy beside a running one
// does not start, says why in one line on stderr and ends with a code of its own, while the
// running copy goes on serving its page.
TEST_F(HeadlessTest, ASecondCopyRefusesToStartBesideARunningOne) {
  auto running = start_fernwalk();
  ASSERT_FALSE(call(*running, 1, "fernHello", "[]").empty());
  auto second = start_fernwalk();
  EXPECT_EQ(second->wait_for_exit(30s), 3);
  const std::string said = second->error_text();
  EXPECT_TRUE(said.starts_with("fernwalk: another copy of Fernwalk is running;")) << said;
  EXPECT_EQ(count_of(said, "\n"), 1u) << said;
  EXPECT_EQ(count_of(file_bytes(data + "/helper.log"), " Start "), 1u);
  EXPECT_FALSE(call(*running, 2, "fernHello", "[]").empty());
}

// The GUI stack is the windowed program's alone. A headless copy maps none of its libraries,
// and neither does a replay: it is the same file, and the loader maps what a file needs at its
// start, whatever the mode.
TEST_F(HeadlessTest, LoadsNoWindowingLibraries) {
  if (!target.app_data.empty()) GTEST_SKIP() << "the Windows program is one file with its window";
  auto fernwalk = start_fernwalk();
  ASSERT_FALSE(call(*fernwalk, 1, "fernHello", "[]").empty());
  const std::string maps = file_bytes("/proc/" + std::to_string(fernwalk->pid()) + "/maps");
  ASSERT_TRUE(contains(maps, "libc.so")) << maps;
  for (const char* library :
       {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcore", "libX11", "libayatana"}) {
    EXPECT_FALSE(contains(maps, library)) << library;
  }
}

// The end of the user's session (logout, shutdown, a closed terminal, Ctrl-C) reaches a program
// without a window as SIGTERM, SIGHUP or SIGINT: it runs the orderly exit, as the end of a
// Windows session does, and a second one ends it at once.
TEST_F(HeadlessTest, TheEndOfTheSessionRunsTheOrderlyExit) {
  if (!target.app_data.empty()) GTEST_SKIP() << "a Windows program under wine gets no signals";
  auto simulator = start_simulator(
      {"--speed", "2", "--walk", "60", "--seconds", "120", "--game-process", "never"},
      "game folders");
  auto fernwalk = start_fernwalk();
  call(*fernwalk, 1, "fernHello", "[]");
  const std::string mode =
      call(*fernwalk, 2, "fernCommand", R"(["setMode",{"mode":"onlyWhileAppRuns"}])");
  EXPECT_TRUE(contains(mode, R"("mode":"onlyWhileAppRuns")")) << mode;
  ASSERT_TRUE(eventually([&] { return ini_has_lines(); }, 20s)) << ini();
  // The play is being followed.
  ASSERT_TRUE(fernwalk->wait_for_line(
      [](std::string_view line) {
        return is_push_of(line, R"("t":"session")") && contains(line, "203.0.113.24:7777");
      },
      60s))
      << simulator->error_text();

  fernwalk->signal(SIGTERM);
  EXPECT_EQ(fernwalk->wait_for_exit(30s), 0) << fernwalk->error_text();
  // The lines were there only while Fernwalk ran: the player's own bytes are back.
  EXPECT_EQ(ini(), user_lines);
  const std::string settings = file_bytes(data + "/settings.json");
  EXPECT_TRUE(contains(settings, R"("LoggingMode":"OnlyWhileAppRuns")")) << settings;
  EXPECT_TRUE(contains(settings, R"("Added":[])")) << settings;
  EXPECT_TRUE(file_bytes(data + "/helper.log").ends_with(" Exit\r\n"))
      << file_bytes(data + "/helper.log");

  // Two at once (held back while the program is stopped, then taken lowest number first): the
  // first starts the orderly exit, the second ends the process there and then. The first is one
  // that this test was not started to ignore (nohup, a background job), since the program is
  // started with the same, and keeps ignoring it.
  int first = 0;
  for (const int number : {SIGHUP, SIGINT}) {
    struct sigaction action {};
    if (first == 0 && ::sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      first = number;
    }
  }
  if (first != 0) {
    fernwalk = start_fernwalk();
    call(*fernwalk, 1, "fernHello", "[]");
    fernwalk->signal(SIGSTOP);
    ASSERT_TRUE(eventually([&] { return all_threads_stopped(fernwalk->pid()); }, 30s));
    fernwalk->signal(SIGTERM);
    fernwalk->signal(first);
    fernwalk->signal(SIGCONT);
    EXPECT_EQ(fernwalk->wait_for_exit(30s), 128 + SIGTERM) << fernwalk->error_text();
  }
  stop_simulator(simulator);
}

}  // namespace
}  // namespace fernwalk
