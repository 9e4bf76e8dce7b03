// How quickly a position reaches the page, and what an idle Fernwalk costs. Run by hand on a
// release build (see README.md beside this file); not part of ctest.
//
//   bench_headless_latency [--program PATH] [--lines N]   delay from a movement line appended to
//       TheIsle.log until its "pos" push leaves `fernwalk --headless` (median, 99th percentile,
//       maximum over N lines, default 1000, appended 100 to 200 ms apart like a game does)
//   bench_headless_latency [--program PATH] --idle SECONDS
//       CPU time of an idle program (no game, no log) over SECONDS, as a share of one core
//
// The program runs in a sandbox home folder; PATH defaults to this build's fernwalk.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using fernwalk::testing::ChildProcess;

std::string stamp_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "[%04d.%02d.%02d-%02d.%02d.%02d:%03d][  0]", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

// Appends whole lines the way the game does: one write each, to the end of the file.
bool append(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string movement_line(int x) {
  char text[400];
  std::snprintf(
      text, sizeof text,
      "%sLogNetPlayerMovement: VeryVerbose: ClientMove Time %d.1000 Acceleration X=0.00 "
      "Y=600.00 Z=0.00 Velocity X=0.000 Y=300.000 Z=0.000 Position X=%d.000 Y=5000.000 "
      "Z=2100.000 Rotation R(P=0.000000 Y=90.000000 R=0.000000) Mode Walking Delta 0.1000\r\n",
      stamp_now().c_str(), x, x);
  return text;
}

struct Sandbox {
  fernwalk::testing::TempFolder home;
  std::string logs = home / ".local/share/TheIsle/Saved/Logs";
  std::string log = logs + "/TheIsle.log";
  Sandbox() {
    std::filesystem::create_directories(logs);
    std::filesystem::create_directories(home / ".local/share/TheIsle/Saved/Config/WindowsClient");
  }
};

std::unique_ptr<ChildProcess> start(const std::string& program, const Sandbox& sandbox) {
  auto child =
      std::make_unique<ChildProcess>(std::vector<std::string>{program, "--headless"},
                                     fernwalk::testing::sandbox_environment(sandbox.home.path()));
  child->send_line(R"({"id":1,"fn":"fernHello","args":[]})");
  if (!child->wait_for_text(R"({"id":1,"result":)", 60s)) {
    std::fprintf(stderr, "the program did not answer: %s\n", child->error_text().c_str());
    std::exit(2);
  }
  return child;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
  return values[index];
}

int latency(const std::string& program, int lines) {
  Sandbox sandbox;
  append(sandbox.log, "\xEF\xBB\xBFLog file open, 01/01/25 10:00:00\r\n" + stamp_now() +
                          "LogOnline: Display: Rich presence: Surviving as Stegosaurus on Bench "
                          "(steam_display=#TI_Surviving)\r\n");
  auto fernwalk = start(program, sandbox);
  // Let the reader catch up with the log's start before measuring.
  fernwalk->wait_for_text(R"("state":"Playing")", 30s);
  std::this_thread::sleep_for(500ms);

  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause_ms(100, 200);
  std::map<int, fernwalk::testing::SteadyTime> appended;
  for (int i = 0; i < lines; ++i) {
    const int x = 100000 + i;
    append(sandbox.log, movement_line(x));
    appended[x] = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
  }
  std::this_thread::sleep_for(1s);

  std::vector<double> delays_ms;
  for (const auto& line : fernwalk->lines()) {
    fernwalk::JsonValue push;
    if (line.text.rfind(R"({"push":[)", 0) != 0 || !fernwalk::parse_json(line.text, push)) continue;
    for (const fernwalk::JsonValue& message : fernwalk::get_member(push, "push")->items) {
      const fernwalk::JsonValue* pos = fernwalk::get_member(message, "pos");
      if (fernwalk::get_string(message, "t", "") != "pos" || pos == nullptr ||
          pos->kind != fernwalk::JsonKind::Object) {
        continue;
      }
      const auto found = appended.find(static_cast<int>(fernwalk::get_number(*pos, "x", -1)));
      if (found == appended.end()) continue;
      delays_ms.push_back(
          std::chrono::duration<double, std::milli>(line.at - found->second).count());
      appended.erase(found);
    }
  }
  fernwalk->close_input();
  fernwalk->wait_for_exit(20s);
  if (delays_ms.empty()) {
    std::fprintf(stderr, "no position arrived\n");
    return 1;
  }
  std::printf(
      "lines appended %d, pushed %zu (the rest were overtaken by a newer line in the same pass)\n",
      lines, delays_ms.size());
  std::printf("delay line -> \"pos\" push: median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n",
              percentile(delays_ms, 0.5), percentile(delays_ms, 0.99),
              *std::max_element(delays_ms.begin(), delays_ms.end()));
  return 0;
}

// User and system time of process `pid` in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::atoll(field.c_str());
    if (index == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  return utime + stime;
}

int idle(const std::string& program, int seconds) {
  Sandbox sandbox;
  auto fernwalk = start(program, sandbox);
  std::this_thread::sleep_for(3s);  // start-up and the first passes are not idling
  const long long before = cpu_ticks(fernwalk->pid());
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long used = cpu_ticks(fernwalk->pid()) - before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double cpu = static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  fernwalk->close_input();
  fernwalk->wait_for_exit(20s);
  std::printf("idle for %.1f s (no game, no log): %.2f s of CPU = %.3f %% of one core\n", wall, cpu,
              100.0 * cpu / wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = std::string(FERNWALK_BINARY_DIR) + "/src/app/fernwalk";
  int lines = 1000;
  int idle_seconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--program") {
      program = argv[i + 1];
    } else if (flag == "--lines") {
      lines = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--idle") {
      idle_seconds = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--program PATH] [--lines N | --idle SECONDS]\n", argv[0]);
      return 2;
    }
  }
  return idle_seconds > 0 ? idle(program, idle_seconds) : latency(program, lines);
}
