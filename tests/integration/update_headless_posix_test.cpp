// The self-update of the real program, end to end: a copy of `fernwalk` runs headless from a
// folder of its own and is asked for an "update" through its stdio bridge, while the development
// site (tools/devsite.py) serves version files and a newer program on the address the build
// uses as its site. The newer program is this very build with a marker appended (the loader
// ignores trailing bytes), published as version 0.3.18: it is a different file with its own
// checksum, and it runs and takes over like a real new version.
//
// The test process is a child subreaper, so the restarted copy, orphaned when the old one
// steps aside, becomes the test's child: the test can read its arguments, wait for it and
// never leaves it behind.
//
// The same tests run against the Windows build under wine (headless_wine_test.sh) when the
// environment names it:
//   FERNWALK_HEADLESS_EXE       Fernwalk.exe; the copy in the test's folder runs with
//                               scripts/wine-run.sh in $WINEPREFIX;
//   FERNWALK_HEADLESS_APP_DATA  that prefix's LocalAppData folder as a Linux path, where the
//                               copy keeps its data folder (removed before each test, as a
//                               first run);
//   FERNWALK_HEADLESS_SITE_URL  the Windows build's site address, when it is not this build's.
// Wine starts a Windows program's child as an orphan of its own (so it becomes the test's child
// here too), but the child's arguments carry the Windows command line: the program's path as
// Windows sees it and the Windows process id of the old copy, which the test reads from wine's
// process list (winedbg).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/app_state.h"
#include "foundation/program_info.h"
#include "support/child_process.h"
#include "support/devsite_process.h"
#include "support/eventually.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "update/sha256.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DevSite;
using testing::environment_value;
using testing::eventually;
using testing::file_bytes;
using testing::put_file;
using testing::TempFolder;

constexpr std::string_view new_build_marker = "\nfernwalk test build 0.3.18\n";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The port of a site address that is plain HTTP on loopback, the only kind of site a test can
// stand in for; 0 otherwise.
int loopback_site_port(std::string_view url) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!url.starts_with(prefix)) return 0;
  return std::atoi(std::string(url.substr(prefix.size())).c_str());
}

// The program under test: what is copied into the test's folder, how the copy runs, where its
// site publishes it and where it keeps its data.
struct ProgramUnderTest {
  std::string source;
  std::string file_name;            // of the copy, and of the program on the site
  std::vector<std::string> runner;  // what the copy runs under (empty: it runs by itself)
  std::string site_folder;          // under the site's /download ("/linux"; "" for itself)
  std::string site_url;
  std::string app_data;  // empty: the sandbox home's .local/share
  std::string data_folder_name;
  std::string problem;  // why the environment names no usable program
  bool under_wine() const { return !runner.empty(); }
};

ProgramUnderTest program_under_test() {
  const std::string exe = environment_value("FERNWALK_HEADLESS_EXE");
  if (exe.empty()) {
    return {FERNWALK_PROGRAM, "fernwalk", {}, "/linux", site_base_url, "", "fernwalk", ""};
  }
  ProgramUnderTest windows{exe,
                           "Fernwalk.exe",
                           {std::string(FERNWALK_SOURCE_DIR) + "/scripts/wine-run.sh"},
                           "",
                           environment_value("FERNWALK_HEADLESS_SITE_URL"),
                           environment_value("FERNWALK_HEADLESS_APP_DATA"),
                           "Fernwalk",
                           ""};
  if (windows.site_url.empty()) windows.site_url = site_base_url;
  if (windows.app_data.empty()) {
    windows.problem = "FERNWALK_HEADLESS_EXE needs FERNWALK_HEADLESS_APP_DATA";
  }
  return windows;
}

// A Linux path as a program under wine sees it: the root is drive Z:.
std::string windows_path(std::string_view path) {
  std::string result = "Z:" + std::string(path);
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

// Wine moves a Windows program's arguments to the front of the process's argument area and
// leaves the rest of it zeroed, which reads as empty arguments at the end.
std::vector<std::string> without_trailing_empty(std::vector<std::string> args) {
  while (!args.empty() && args.back().empty()) args.pop_back();
  return args;
}

// The children of this process that are still around, with their arguments.
struct ChildInfo {
  pid_t pid = 0;
  std::vector<std::string> args;
};

std::vector<ChildInfo> own_children() {
  std::vector<ChildInfo> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The parent's id is the second field after the command name in parentheses (which may
    // itself hold spaces and parentheses).
    const std::string stat = file_bytes(entry.path().string() + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != ::getpid()) continue;
    ChildInfo child{static_cast<pid_t>(std::stoi(name)), {}};
    const std::string cmdline = file_bytes(entry.path().string() + "/cmdline");
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', at);
      child.args.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    children.push_back(std::move(child));
  }
  return children;
}

// The Windows process id, in decimal, of the only program named `file_name` running in the
// wine prefix; empty unless there is exactly one. winedbg lists the prefix's processes with
// hexadecimal ids, one a line: " 0000023c 3        'Fernwalk.exe'".
std::string wine_process_id(const std::string& file_name) {
  // Named by its Windows path, winedbg runs by itself rather than as a child of start.exe,
  // which would leave an orphan for this process to collect.
  ChildProcess winedbg({std::string(FERNWALK_SOURCE_DIR) + "/scripts/wine-run.sh",
                        "C:\\windows\\system32\\winedbg.exe", "--command", "info proc"},
                       testing::environment_with({}, {}));
  // Waits until its output has ended.
  winedbg.wait_for_line([](std::string_view) { return false; }, 60s);
  winedbg.wait_for_exit(60s);
  std::vector<std::string> ids;
  for (const auto& line : winedbg.lines()) {
    if (!contains(line.text, "'" + file_name + "'")) continue;
    const std::size_t digits = line.text.find_first_not_of(" =");  // "=" marks winedbg itself
    if (digits == std::string::npos) continue;
    ids.push_back(std::to_string(std::strtoul(line.text.c_str() + digits, nullptr, 16)));
  }
  return ids.size() == 1 ? ids[0] : std::string();
}

bool is_update_status(std::string_view line, std::string_view state) {
  return line.starts_with(R"({"push":[)") &&
         contains(line, R"({"t":"update","state":")" + std::string(state) + "\"");
}

class HeadlessUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(target.problem.empty()) << target.problem;
    const int port = loopback_site_port(target.site_url);
    if (port == 0) {
      GTEST_SKIP() << "the program's site is not plain HTTP on loopback: " << target.site_url;
    }
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    if (!target.app_data.empty()) {
      // A wine prefix outlives the test: start as a first run, as a fresh home folder does.
      std::filesystem::remove_all(target.app_data + "/TheIsle");
      std::filesystem::remove_all(data);
    }

    std::filesystem::create_directories(app_folder);
    std::filesystem::copy_file(target.source, program);
    original = file_bytes(program);
    ASSERT_FALSE(original.empty());
    newer = original + std::string(new_build_marker);

    std::filesystem::create_directories(site_root);
    std::filesystem::create_directories(site_folder);
    site = std::make_unique<DevSite>(site_root, download, port);
    ASSERT_EQ(site->port(), port) << "tools/devsite.py could not listen on port " << port
                                  << ", which the program uses as its site; is it taken?";

    std::vector<std::string> argv = target.runner;
    argv.insert(argv.end(), {program, "--headless"});
    fernwalk = std::make_unique<ChildProcess>(argv, testing::sandbox_environment(home.path()));
    ASSERT_TRUE(fernwalk->started());
    ASSERT_TRUE(contains(call(1, "fernHello", "[]"), R"("version":"0.3.17")"));
  }

  void TearDown() override {
    // A copy that outlived a failed check must not outlive the test.
    for (const ChildInfo& child : own_children()) {
      if (fernwalk && child.pid == fernwalk->pid()) continue;
      if (!is_restarted_copy(child)) continue;
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
    }
  }

  // The program as the copies name it when they start another: under wine, a Windows path.
  std::string program_as_started() const {
    return target.under_wine() ? windows_path(program) : program;
  }

  // A child's arguments as the copy that started it gave them.
  std::vector<std::string> arguments_of(const ChildInfo& child) const {
    return target.under_wine() ? without_trailing_empty(child.args) : child.args;
  }

  bool is_restarted_copy(const ChildInfo& child) const {
    return !child.args.empty() && child.args[0] == program_as_started();
  }

  void publish(const std::string& version_file, const std::string& program_bytes) {
    std::filesystem::remove(site_folder + "/version.json");
    std::filesystem::remove(site_folder + "/" + target.file_name);
    if (!version_file.empty()) put_file(site_folder + "/version.json", version_file);
    if (!program_bytes.empty()) put_file(site_folder + "/" + target.file_name, program_bytes);
  }

  static std::string version_file(std::string_view version, std::string_view checksum) {
    return R"({"version":")" + std::string(version) + R"(","sha256":")" + std::string(checksum) +
           "\"}";
  }

  // A version file with a "signature" member of its own; null makes the site serve none (it
  // signs every other version file with the development key).
  static std::string version_file(std::string_view version, std::string_view checksum,
                                  std::string_view signature_json) {
    return R"({"version":")" + std::string(version) + R"(","sha256":")" + std::string(checksum) +
           R"(","signature":)" + std::string(signature_json) + "}";
  }

  // The signature `key` (a PEM file) gives "Fernwalk VERSION CHECKSUM", made as a publisher
  // makes it; as a JSON string.
  std::string signature_by(const std::string& key, std::string_view version,
                           std::string_view checksum) {
    const std::string message = home / "message.txt";
    put_file(message, "Fernwalk " + std::string(version) + " " + std::string(checksum));
    const std::string out = home / "signature.txt";
    const std::string command =
        "openssl dgst -sha256 -sign '" + key + "' '" + message + "' | base64 -w0 > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return "\"" + file_bytes(out) + "\"";
  }

  // Sends a request and returns its reply line, from whichever copy answers it.
  std::string call(int id, std::string_view fn, std::string_view args) {
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",\"result\":";
    fernwalk->send_line("{\"id\":" + std::to_string(id) + ",\"fn\":\"" + std::string(fn) +
                        "\",\"args\":" + std::string(args) + "}");
    const auto at = fernwalk->wait_for_line(
        [&](std::string_view line) { return line.starts_with(prefix); }, 60s);
    return at ? fernwalk->line(*at) : std::string();
  }

  // Asks for an update and returns the last status line of it (the index is where to look on).
  std::optional<std::size_t> update_until(std::string_view last_state, int id) {
    const std::size_t from = fernwalk->line_count();
    EXPECT_EQ(call(id, "fernCommand", R"(["update"])"),
              "{\"id\":" + std::to_string(id) + R"(,"result":{"ok":true}})");
    return fernwalk->wait_for_line(
        [&](std::string_view line) { return is_update_status(line, last_state); }, 60s, from);
  }

  TempFolder home;
  const ProgramUnderTest target = program_under_test();
  const std::string app_folder = home / "app";
  const std::string program = app_folder + "/" + target.file_name;
  const std::string site_root = home / "site";
  const std::string download = home / "site-download";
  const std::string site_folder = download + target.site_folder;
  const std::string data = (target.app_data.empty() ? home / ".local/share" : target.app_data) +
                           "/" + target.data_folder_name;
  const std::string helper_log = data + "/helper.log";
  std::string original;
  std::string newer;
  std::unique_ptr<DevSite> site;
  std::unique_ptr<ChildProcess> fernwalk;
};

TEST_F(HeadlessUpdateTest, ASiteThatFailsLeavesTheProgramAsItWas) {
  struct Case {
    const char* what;
    std::string version_file;
    std::string program_bytes;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"no version file", "", "", "the site answered 404"},
      {"a version file that is not JSON", "<html>not found</html>", newer,
       "The version file could not be read."},
      {"a download that does not match its checksum", version_file("0.3.18", sha256_hex(newer)),
       newer + "tampered",
       "The download did not match the published checksum, so it was not used."},
      {"a published program that is missing", version_file("0.3.18", sha256_hex(newer)), "",
       "the site answered 404"},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(c.version_file, c.program_bytes);
    const auto failed = update_until("failed", ++id);
    ASSERT_TRUE(failed) << fernwalk->error_text();
    EXPECT_TRUE(contains(fernwalk->line(*failed), R"("detail":")" + c.detail + "\""))
        << fernwalk->line(*failed);
    EXPECT_EQ(file_bytes(program), original);
    EXPECT_EQ(names_in(app_folder), std::vector<std::string>{target.file_name});
  }
  // Still the same process, still serving, and ready for another try.
  EXPECT_FALSE(fernwalk->wait_for_exit(0ms));
  publish(version_file("0.3.17", sha256_hex(original)), "");
  ASSERT_TRUE(update_until("current", ++id));
}

// The build trusts the development key, with which the site signs what it serves: a version
// signed by another key, a signature over another version, or none at all is refused before
// anything is downloaded, and the player is told.
TEST_F(HeadlessUpdateTest, AnUpdateNotSignedByThePublishersKeyIsRefused) {
  const std::string other_key = home / "other-key.pem";
  ASSERT_EQ(std::system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" +
                         other_key + "' 2>/dev/null")
                            .c_str()),
            0);
  const std::string development_key =
      std::string(FERNWALK_SOURCE_DIR) + "/tools/test-only-update-key.pem";
  const std::string checksum = sha256_hex(newer);
  struct Case {
    const char* what;
    std::string version_file;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"signed by another key",
       version_file("0.3.18", checksum, signature_by(other_key, "0.3.18", checksum)),
       "Update 0.3.18 refused: its signature is not by a key of this build"},
      {"an older release's signature on a newer version",
       version_file("0.3.18", checksum, signature_by(development_key, "0.3.16", checksum)),
       "Update 0.3.18 refused: its signature is not by a key of this build"},
      {"no signature", version_file("0.3.18", checksum, "null"),
       "Update 0.3.18 refused: the version file carries no signature"},
  };
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(c.version_file, newer);
    const std::size_t from = fernwalk->line_count();
    const auto failed = update_until("failed", ++id);
    ASSERT_TRUE(failed) << fernwalk->error_text();
    // Refused before the download.
    EXPECT_FALSE(fernwalk->wait_for_line(
        [](std::string_view line) { return is_update_status(line, "downloading"); }, 0ms, from));
    EXPECT_TRUE(contains(fernwalk->line(*failed),
                         R"("detail":"This update is not signed by Fernwalk's publisher, so it )"
                         R"(was not installed. Nothing was changed; the site may have been )"
                         R"(tampered with.")"))
        << fernwalk->line(*failed);
    EXPECT_EQ(file_bytes(program), original);
    EXPECT_EQ(names_in(app_folder), std::vector<std::string>{target.file_name});
    EXPECT_TRUE(contains(file_bytes(helper_log), c.logged)) << file_bytes(helper_log);
  }
  // The same copy goes on, and the next update signed by the publisher is taken.
  EXPECT_FALSE(fernwalk->wait_for_exit(0ms));
  EXPECT_FALSE(contains(file_bytes(helper_log), "Updates are not signed"));
  publish(version_file("0.3.18", checksum), newer);
  ASSERT_TRUE(update_until("restarting", ++id));
  EXPECT_EQ(fernwalk->wait_for_exit(60s), 0) << fernwalk->error_text();
}

TEST_F(HeadlessUpdateTest, ReplacesItselfAndTheNewCopyTakesOver) {
  // The id by which the old copy will name itself to the new one. Under wine that is its
  // Windows process id, which has nothing to do with the Linux one; a copy killed by the test
  // before may linger in wine's list for a moment.
  const pid_t old_pid = fernwalk->pid();
  std::string old_id = std::to_string(old_pid);
  if (target.under_wine()) {
    ASSERT_TRUE(eventually(
        [&] {
          old_id = wine_process_id(target.file_name);
          return !old_id.empty();
        },
        30s))
        << "no single " << target.file_name << " in wine's process list";
  }

  publish(version_file("0.3.18", sha256_hex(newer)), newer);
  const std::size_t from = fernwalk->line_count();
  const auto restarting = update_until("restarting", 2);
  ASSERT_TRUE(restarting) << fernwalk->error_text();
  // Requests sent while the old copy hands over to the new one, spread over the moments of the
  // hand-over.
  const std::vector<int> during_restart = {100, 101, 102, 103, 104, 105, 106, 107};
  for (const int id : during_restart) {
    fernwalk->send_line("{\"id\":" + std::to_string(id) + R"(,"fn":"fernRetry","args":[]})");
    std::this_thread::sleep_for(25ms);
  }
  const auto checking = fernwalk->wait_for_line(
      [](std::string_view line) { return is_update_status(line, "checking"); }, 0ms, from);
  const auto downloading = fernwalk->wait_for_line(
      [](std::string_view line) { return is_update_status(line, "downloading"); }, 0ms, from);
  ASSERT_TRUE(checking && downloading);
  EXPECT_LT(*checking, *downloading);
  EXPECT_LT(*downloading, *restarting);
  EXPECT_TRUE(contains(fernwalk->line(*downloading), "Downloading version 0.3.18\u2026"));
  EXPECT_TRUE(contains(fernwalk->line(*restarting), "Restarting with version 0.3.18\u2026"));

  // The old copy steps aside quietly.
  EXPECT_EQ(fernwalk->wait_for_exit(60s), 0) << fernwalk->error_text();

  // The new copy was started from the program's own path, headless, naming the old one.
  std::optional<ChildInfo> new_copy;
  ASSERT_TRUE(eventually(
      [&] {
        for (ChildInfo& child : own_children()) {
          if (child.pid != old_pid && is_restarted_copy(child)) new_copy = child;
        }
        return new_copy.has_value();
      },
      30s));
  EXPECT_EQ(arguments_of(*new_copy),
            (std::vector<std::string>{program_as_started(), "--headless", "--updated", old_id}));
  EXPECT_EQ(file_bytes(program), newer);

  // It has taken over the conversation: the next request on the same input is answered by it,
  // once it has removed the previous file.
  const std::string hello = call(3, "fernHello", "[]");
  EXPECT_TRUE(contains(hello, R"("version":"0.3.17")")) << hello;
  // Each request of the hand-over was answered exactly once, by one copy or the other; those the
  // new copy took came before the one just answered.
  for (const int id : during_restart) {
    const std::string answer = "{\"id\":" + std::to_string(id) + R"(,"result":{"ok":true}})";
    std::size_t answers = 0;
    for (const auto& line : fernwalk->lines()) answers += line.text == answer;
    EXPECT_EQ(answers, 1u) << "request " << id;
  }
  EXPECT_EQ(names_in(app_folder), std::vector<std::string>{target.file_name});

  // The old copy had ended before the new one started its work.
  const std::string log = file_bytes(helper_log);
  const auto updated = log.find("Updated to 0.3.18, restarting\r\n");
  const auto old_exit = log.find(" Exit\r\n", updated);
  const auto second_start = log.find(" Start 0.3.17\r\n", updated);
  ASSERT_NE(updated, std::string::npos) << log;
  ASSERT_NE(second_start, std::string::npos) << log;
  EXPECT_LT(old_exit, second_start) << log;
  // It knew the old copy for a copy of Fernwalk, and says so.
  EXPECT_NE(log.find("The replaced copy, process " + old_id + " (", second_start),
            std::string::npos)
      << log;

  // And it ends like any copy: the orderly exit, with its own exit status.
  EXPECT_EQ(call(4, "fernCommand", R"(["exit"])"), R"({"id":4,"result":{"ok":true}})");
  int status = -1;
  EXPECT_EQ(::waitpid(new_copy->pid, &status, 0), new_copy->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(contains(file_bytes(helper_log).substr(second_start), " Exit\r\n"));
}

// "--updated PID" names the copy to take over from; a process with that id that is not a copy of
// Fernwalk is left alone (on main it was ended after 8 s, whatever it was).
TEST(TakeOverOnStart, AnotherProgramWithTheGivenIdIsLeftAlone) {
  if (!environment_value("FERNWALK_HEADLESS_EXE").empty()) {
    GTEST_SKIP() << "a Linux process has no Windows id to give";
  }
  TempFolder home;
  ChildProcess other({"/bin/sleep", "60"}, testing::environment_with({}, {}));
  ASSERT_TRUE(other.started());
  ChildProcess fernwalk({FERNWALK_PROGRAM, "--headless", "--updated", std::to_string(other.pid())},
                        testing::sandbox_environment(home.path()));
  ASSERT_TRUE(fernwalk.started());
  fernwalk.close_input();
  EXPECT_EQ(fernwalk.wait_for_exit(60s), 0) << fernwalk.error_text();
  EXPECT_FALSE(other.wait_for_exit(0ms));  // still sleeping
  EXPECT_TRUE(contains(file_bytes(home / ".local/share/fernwalk/helper.log"),
                       "The replaced copy's process " + std::to_string(other.pid()) +
                           " (sleep) is not Fernwalk; left alone"));
}

}  // namespace
}  // namespace fernwalk
