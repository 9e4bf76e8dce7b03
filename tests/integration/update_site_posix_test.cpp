// The updater's HTTP fetch and its first half against a real loopback site: tools/devsite.py
// for the site's files, and a one-shot raw server where the test needs to see the request or
// break the answer off.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>

#include "bridge/app_state.h"
#include "support/devsite_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "update/http.h"
#include "update/run_update.h"
#include "update/sha256.h"
#include "update/site_files.h"

namespace fernwalk {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Maps the name of each entry directly in the folder to its bytes. Two snapshots are equal only
// when no file was added, removed, renamed or changed between them, and the map's sorting makes
// the order in which the folder is listed irrelevant.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    entries[entry.path().filename().string()] = testing::file_bytes(entry.path().string());
  }
  return entries;
}

// Both values are pasted in without JSON escaping, so neither may hold a quote or a backslash. For
// example, "0.4.0" and "ab" give {"version":"0.4.0","sha256":"ab"}.
std::string manifest(const std::string& version, const std::string& sha) {
  return R"({"version":")" + version + R"(","sha256":")" + sha + R"("})";
}

// The two programs are equally long (19 bytes), so only their contents tell which one is in place.
const std::string old_program = "#!/bin/sh\necho old\n";
const std::string new_program = "#!/bin/sh\necho new\n";

// GoogleTest builds a new fixture object for each case, so the program folder, `app`, `statuses`
// and `starts` begin fresh. Only the static site and its folder carry over, and SetUp empties what
// the site serves.
class UpdateSiteTest : public ::testing::Test {
 protected:
  // One site for all cases (starting Python takes seconds); each case serves its own files.
  static void SetUpTestSuite() {
    // The folder comes first because the site is started on its path.
    site_folder = new testing::TempFolder;
    site = new testing::DevSite(site_folder->path());
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the site has to be gone before the folder it serves from.
    delete site;
    delete site_folder;
  }

  void SetUp() override {
    // A fatal failure here skips the case's body. It also comes before remove_all, which must not
    // get a path built on an empty folder name.
    ASSERT_FALSE(site_folder->path().empty());
    ASSERT_NE(site->port(), 0) << "tools/devsite.py did not start";
    // Without this, a version file left by an earlier case would still be served, and the 404 case
    // would depend on the order of the tests. Removing a folder that does not exist is no error.
    std::filesystem::remove_all(*site_folder / "download");
    ASSERT_FALSE(program_folder.path().empty());
    program_path = program_folder / "fernwalk";
    testing::put_file(program_path, old_program);
  }

  // The files the site serves under /download/, by their path below it.
  void serve(const std::string& name, const std::string& bytes) {
    // A name such as "linux/version.json" lands in download/linux/version.json and is fetched as
    // /download/linux/version.json.
    testing::put_file(*site_folder / ("download/" + name), bytes);
  }

  // The worker's context against `base_url` with the real HTTP (held to `limits`) and this
  // platform's site files; only the restart is a fake.
  UpdateContext context_against(const std::string& base_url, const HttpLimits& limits = {}) {
    const UpdateSiteFiles files = update_site_files();
    UpdateContext context;
    context.own_version = "0.3.17";
    context.version_path = files.version_file;
    context.program_download_path = files.program_file;
    context.program_path = program_path;
    // `base_url` and `limits` are captured by value because the context is used after this call
    // has returned, in the worker cases on another thread, when the caller's temporaries are gone.
    context.http_get = [base_url, limits](const std::string& path, std::string& body,
                                          std::string& error) {
      return http_get_from(base_url, path, limits, body, error);
    };
    // Reports success without starting anything and leaves the last parameter as it came. The
    // lambda holds `this`, so the fixture must outlive the run.
    context.start_program = [this](const std::string&, const std::vector<std::string>&,
                                   std::uint32_t&) {
      ++starts;
      return true;
    };
    context.post_step_aside = [] {};
    // The views are copied into owned strings. Nothing locks `statuses`, so a case with a worker
    // thread may read it only after that worker has finished.
    context.send_status = [this](std::string_view state, std::string_view detail) {
      statuses.emplace_back(state, detail);
    };
    context.log = [](std::string_view) {};
    return context;
  }

  void run_against(const std::string& base_url) {
    // The run happens on the test's own thread, so results can be read as soon as this returns.
    // The flag is set by hand because this path does not go through start_update_worker.
    app.update_running = true;
    run_update(app, context_against(base_url));
  }

  void run() { run_against(site->base_url()); }

  // With no status at all these return "", so a silent run fails the comparison instead of calling
  // back() on an empty vector.
  std::string last_status() const { return statuses.empty() ? "" : statuses.back().first; }
  std::string last_detail() const { return statuses.empty() ? "" : statuses.back().second; }

  static inline testing::TempFolder* site_folder = nullptr;
  static inline testing::DevSite* site = nullptr;
  testing::TempFolder program_folder;
  std::string program_path;
  AppState app;
  std::vector<std::pair<std::string, std::string>> statuses;
  int starts = 0;
};

TEST_F(UpdateSiteTest, ASiteWithoutTheVersionFileAnswers404) {
  run();
  // Matches the whole list, so a further status or another order fails as well.
  EXPECT_THAT(statuses, ElementsAre(Pair("checking", "Checking the latest version\u2026"),
                                    Pair("failed", "the site answered 404")));
  // A failed run also has to clear the flag that run_against set.
  EXPECT_FALSE(app.update_running);
}

TEST_F(UpdateSiteTest, AVersionFileThatIsNotJsonCannotBeRead) {
  // The file exists, so the fetch itself succeeds and the failure comes from reading its contents.
  serve("linux/version.json", "<html>Not here</html>");
  run();
  EXPECT_EQ(last_status(), "failed");
  EXPECT_EQ(last_detail(), "The version file could not be read.");
}

TEST_F(UpdateSiteTest, APublishedVersionThatIsNotNewerIsCurrent) {
  // The parts are compared as numbers: 9 is less than 17, so 0.3.9 is older than our 0.3.17,
  // although it would sort after it as text. The checksum is right and the program is served, so
  // only the version can keep the old program in place.
  serve("linux/version.json", manifest("0.3.9", sha256_hex(new_program)));
  serve("linux/fernwalk", new_program);
  run();
  EXPECT_EQ(last_status(), "current");
  EXPECT_EQ(last_detail(), "You already have the latest version.");
  EXPECT_EQ(testing::file_bytes(program_path), old_program);
}

TEST_F(UpdateSiteTest, ADownloadThatDoesNotMatchItsChecksumChangesNothing) {
  // 0.4.0 is newer than 0.3.17, so the run gets as far as the download, whose bytes then hash to
  // something else.
  serve("linux/version.json", manifest("0.4.0", sha256_hex("something else")));
  serve("linux/fernwalk", new_program);
  const auto before = snapshot(program_folder.path());
  run();
  EXPECT_EQ(last_status(), "failed");
  EXPECT_EQ(last_detail(),
            "The download did not match the published checksum, so it was not used.");
  // Comparing the whole folder also catches a partial or temporary download left beside the
  // program.
  EXPECT_EQ(snapshot(program_folder.path()), before);
  EXPECT_EQ(starts, 0);
}

TEST_F(UpdateSiteTest, AMatchingDownloadIsPutInPlaceAndStarted) {
  serve("linux/version.json", manifest("0.4.0", sha256_hex(new_program)));
  serve("linux/fernwalk", new_program);
  run();
  EXPECT_EQ(last_status(), "restarting");
  EXPECT_EQ(testing::file_bytes(program_path), new_program);
  EXPECT_EQ(starts, 1);
}

TEST_F(UpdateSiteTest, NothingListeningCannotBeReached) {
  // A result of 0 means no port was found; without the check the address below would name port 0.
  const int port = testing::unused_loopback_port();
  ASSERT_NE(port, 0);
  run_against("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(last_status(), "failed");
  EXPECT_EQ(last_detail(), "could not reach 127.0.0.1");
}

TEST_F(UpdateSiteTest, AProgramLargerThanTheCapIsCutAndFailsItsChecksum) {
  // The extra 3 MiB leave room for the last piece received to run past the cap while the body
  // still ends short of the full size.
  std::string huge(http_body_cap + 1 + 3 * 1024 * 1024, 'x');
  // The checksum is that of the whole file, so a complete download would have matched: only the
  // cut can make it fail.
  serve("linux/version.json", manifest("0.4.0", sha256_hex(huge)));
  serve("linux/fernwalk", huge);

  std::string body;
  std::string error;
  // Stopping at the cap counts as a successful fetch with no error. It is the checksum that later
  // rejects the shortened body.
  EXPECT_TRUE(http_get_from(site->base_url(), "/download/linux/fernwalk", body, error));
  EXPECT_GT(body.size(), http_body_cap);
  EXPECT_LT(body.size(), huge.size());
  EXPECT_TRUE(error.empty());

  run();
  EXPECT_EQ(last_detail(),
            "The download did not match the published checksum, so it was not used.");
}

// A listening socket on a free loopback port; `port` stays 0 when there is none.
int listen_on_loopback(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so the system picks a free one and getsockname reads it
  // back. Each step runs only if the one before succeeded, so a nonzero `port` means the socket is
  // listening.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(listener, 4) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // Returned on failure too; closing it is up to the caller.
  return listener;
}

// The request's head, up to its blank line.
std::string read_request(int client) {
  std::string request;
  char buffer[4096];
  // The head may arrive in several reads. Searching all the text so far also finds a blank line
  // split between two of them.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::read(client, buffer, sizeof buffer);
    // Zero means the client closed, a negative result an error; either way the part read so far is
    // returned.
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

// Accepts one connection, keeps the request, sends `answer` and closes.
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = listen_on_loopback(port_);
    // Started last, once the answer and the listener that the thread uses are set.
    if (port_ != 0) thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    // Waits for the one connection to be served, so a case must make its call before the server
    // goes out of scope. The listener is closed only after the thread has stopped using it.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // What the client sent; call once the client's call has returned.
  const std::string& request() {
    // The thread writes `request_`, so joining it first makes the read free of a race. The check
    // allows repeated calls and the destructor's own join.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    // The request is read before answering because closing a socket with unread input can reset
    // the connection and lose the answer.
    request_ = read_request(client);
    ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    ::close(client);
  }

  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

TEST(HttpGet, AsksForAFreshCopyAsFernwalkHelper) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  std::string body;
  std::string error;
  ASSERT_TRUE(http_get_from(server.base_url(), "/download/linux/version.json", body, error));
  EXPECT_EQ(body, "{}");
  const std::string& request = server.request();
  // rfind with position 0 tests only the start of the text, so this checks the request line.
  EXPECT_EQ(request.rfind("GET /download/linux/version.json HTTP/1.1\r\n", 0), 0u) << request;
  // The line breaks on both sides make each match a complete header line, not part of a longer
  // one.
  for (const char* header : {"\r\nUser-Agent: Fernwalk-Helper\r\n",
                             "\r\nCache-Control: no-cache\r\n", "\r\nPragma: no-cache\r\n"}) {
    EXPECT_NE(request.find(header), std::string::npos) << header << " in\n" << request;
  }
}

TEST(HttpGet, ReportsStatusCodesAndLeavesTheErrorAloneWhenTheBodyBreaksOff) {
  {
    OneShotServer server("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy");
    std::string body;
    std::string error;
    EXPECT_FALSE(http_get_from(server.base_url(), "/x", body, error));
    EXPECT_EQ(error, "the site answered 503");
  }
  {
    // Promises 100 bytes, sends 11 and closes, so the body breaks off after a good status.
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
    std::string body;
    // Filled beforehand so that both writing and clearing it would show.
    std::string error = "untouched";
    EXPECT_FALSE(http_get_from(server.base_url(), "/x", body, error));
    EXPECT_EQ(error, "untouched");
  }
}

// Answers every connection with a 200 and a body that never ends, two bytes at a time, until
// the client goes away: a site too slow to wait for.
class DrippingServer {
 public:
  DrippingServer() {
    listener_ = listen_on_loopback(port_);
    if (port_ != 0) thread_ = std::thread([this] { serve(); });
  }
  ~DrippingServer() {
    // The order matters: the flag ends the drip loop, shutdown wakes a thread blocked in accept,
    // and only then can the join return.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    while (!stop_) {
      // One client at a time; the next waits in the listen queue until this one has gone.
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      read_request(client);
      // At 2 bytes every 100 ms, 100000 bytes would take about 5000 s, far beyond the limits the
      // tests set.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
      bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      while (open && !stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // MSG_NOSIGNAL turns a send to a client that left into an error that ends the loop, where
        // SIGPIPE would end the whole test program.
        open = ::send(client, "{ ", 2, MSG_NOSIGNAL) > 0;
      }
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HttpGet, ASlowSiteEndsInAFailureThatSaysSo) {
  DrippingServer server;
  // Each case sets one kind of limit and leaves the other at zero. The drip of about 20 bytes a
  // second breaks both: the body is not done after 1000 ms, and it stays far below 1024 bytes in
  // 1000 ms. The differing texts show which limit ended the call.
  const struct {
    HttpLimits limits;
    std::string error;
  } cases[] = {
      {{1000, 0, 0}, "the site sent too slowly: not done within 1 s"},
      {{0, 1024, 1000}, "the site sent too slowly: less than 1 KiB in 1 s"},
  };
  for (const auto& c : cases) {
    std::string body;
    std::string error;
    EXPECT_FALSE(
        http_get_from(server.base_url(), "/download/linux/version.json", c.limits, body, error));
    EXPECT_EQ(error, c.error);
  }
}

// A worker held up by a slow site ends in "failed", and the next "update" checks again.
TEST_F(UpdateSiteTest, AnUpdateStuckOnASlowSiteFailsAndTheNextOneChecksAgain) {
  DrippingServer slow;
  // The worker's last status comes before it clears the flag, which is what this thread waits
  // for, so the statuses are read only once it is clear.
  const auto wait_for_worker = [this] {
    while (app.update_running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  // The worker uses the fixture's `app` and `statuses`, so the case has to wait for it before
  // going on or ending.
  ASSERT_TRUE(start_update_worker(app, context_against(slow.base_url(), {1000, 0, 0})));
  wait_for_worker();
  // Fatal, because the next check indexes the list: "checking", then "failed".
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1],
            std::make_pair(std::string("failed"),
                           std::string("the site sent too slowly: not done within 1 s")));

  serve("linux/version.json", manifest("0.3.9", sha256_hex(new_program)));
  // This start succeeds only if the failed run left the app ready for another one.
  ASSERT_TRUE(start_update_worker(app, context_against(site->base_url(), {1000, 0, 0})));
  wait_for_worker();
  // Two statuses from each run. The second ends in "current" because 0.3.9 is older than 0.3.17,
  // so no program is fetched or replaced.
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[2].first, "checking");
  EXPECT_EQ(statuses[3].first, "current");
}

}  // namespace
}  // namespace fernwalk
