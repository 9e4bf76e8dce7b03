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
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/app_state.h"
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
using testing::eventually;
using testing::file_bytes;
using testing::put_file;
using testing::TempFolder;

constexpr std::string_view kNewBuildMarker = "\nfernwalk test build 0.3.18\n";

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

// The port of the build's own site when it is plain HTTP on loopback, the only kind of site a
// test can stand in for; 0 otherwise.
int loopback_site_port() {
  const std::string_view url = site_base_url;
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!url.starts_with(prefix)) return 0;
  return std::atoi(std::string(url.substr(prefix.size())).c_str());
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

bool is_update_status(std::string_view line, std::string_view state) {
  return line.starts_with(R"({"push":[)") &&
         contains(line, R"({"t":"update","state":")" + std::string(state) + "\"");
}

class HeadlessUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int port = loopback_site_port();
    if (port == 0) {
      GTEST_SKIP() << "this build's site is not plain HTTP on loopback: " << site_base_url;
    }
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    std::filesystem::create_directories(app_folder);
    std::filesystem::copy_file(FERNWALK_PROGRAM, program);
    original = file_bytes(program);
    ASSERT_FALSE(original.empty());
    newer = original + std::string(kNewBuildMarker);

    std::filesystem::create_directories(site_root);
    std::filesystem::create_directories(download + "/linux");
    site = std::make_unique<DevSite>(site_root, download, port);
    ASSERT_EQ(site->port(), port) << "tools/devsite.py could not listen on port " << port
                                  << ", which this build uses as its site; is it taken?";

    fernwalk = std::make_unique<ChildProcess>(std::vector<std::string>{program, "--headless"},
                                              testing::sandbox_environment(home.path()));
    ASSERT_TRUE(fernwalk->started());
    ASSERT_TRUE(contains(call(1, "fernHello", "[]"), R"("version":"0.3.17")"));
  }

  void TearDown() override {
    // A copy that outlived a failed check must not outlive the test.
    for (const ChildInfo& child : own_children()) {
      if (fernwalk && child.pid == fernwalk->pid()) continue;
      if (child.args.empty() || child.args[0] != program) continue;
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
    }
  }

  void publish(const std::string& version_file, const std::string& program_bytes) {
    const std::string folder = download + "/linux";
    std::filesystem::remove(folder + "/version.json");
    std::filesystem::remove(folder + "/fernwalk");
    if (!version_file.empty()) put_file(folder + "/version.json", version_file);
    if (!program_bytes.empty()) put_file(folder + "/fernwalk", program_bytes);
  }

  static std::string version_file(std::string_view version, std::string_view checksum) {
    return R"({"version":")" + std::string(version) + R"(","sha256":")" + std::string(checksum) +
           "\"}";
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
  const std::string app_folder = home / "app";
  const std::string program = app_folder + "/fernwalk";
  const std::string site_root = home / "site";
  const std::string download = home / "site-download";
  const std::string helper_log = home / ".local/share/fernwalk/helper.log";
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
    EXPECT_EQ(names_in(app_folder), std::vector<std::string>{"fernwalk"});
  }
  // Still the same process, still serving, and ready for another try.
  EXPECT_FALSE(fernwalk->wait_for_exit(0ms));
  publish(version_file("0.3.17", sha256_hex(original)), "");
  ASSERT_TRUE(update_until("current", ++id));
}

TEST_F(HeadlessUpdateTest, ReplacesItselfAndTheNewCopyTakesOver) {
  publish(version_file("0.3.18", sha256_hex(newer)), newer);
  const std::size_t from = fernwalk->line_count();
  const auto restarting = update_until("restarting", 2);
  ASSERT_TRUE(restarting) << fernwalk->error_text();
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
  const pid_t old_pid = fernwalk->pid();
  EXPECT_EQ(fernwalk->wait_for_exit(60s), 0) << fernwalk->error_text();

  // The new copy was started from the program's own path, headless, naming the old one.
  std::optional<ChildInfo> new_copy;
  ASSERT_TRUE(eventually(
      [&] {
        for (ChildInfo& child : own_children()) {
          if (!child.args.empty() && child.args[0] == program) new_copy = child;
        }
        return new_copy.has_value();
      },
      30s));
  EXPECT_EQ(new_copy->args, (std::vector<std::string>{program, "--headless", "--updated",
                                                      std::to_string(old_pid)}));
  EXPECT_EQ(file_bytes(program), newer);

  // It has taken over the conversation: the next request on the same input is answered by it,
  // once it has removed the previous file.
  const std::string hello = call(3, "fernHello", "[]");
  EXPECT_TRUE(contains(hello, R"("version":"0.3.17")")) << hello;
  EXPECT_EQ(names_in(app_folder), std::vector<std::string>{"fernwalk"});

  // The old copy had ended before the new one started its work.
  const std::string log = file_bytes(helper_log);
  const auto updated = log.find("Updated to 0.3.18, restarting\r\n");
  const auto old_exit = log.find(" Exit\r\n", updated);
  const auto second_start = log.find(" Start 0.3.17\r\n", updated);
  ASSERT_NE(updated, std::string::npos) << log;
  ASSERT_NE(second_start, std::string::npos) << log;
  EXPECT_LT(old_exit, second_start) << log;

  // And it ends like any copy: the orderly exit, with its own exit status.
  EXPECT_EQ(call(4, "fernCommand", R"(["exit"])"), R"({"id":4,"result":{"ok":true}})");
  int status = -1;
  EXPECT_EQ(::waitpid(new_copy->pid, &status, 0), new_copy->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(contains(file_bytes(helper_log).substr(second_start), " Exit\r\n"));
}

}  // namespace
}  // namespace fernwalk
