/*
 * Checks the headless page host, the window thread's task queue, the stdio browser host and the
 * headless window, with a temporary file as output and a fixed string as input. Work is queued on
 * a WindowThread and runs when a test calls run() or run_pending(). Replies and pushes then go
 * through a LineWriter into the file, which is read back as lines and compared exactly. A test
 * that calls run() relies on quit() to end the loop, called from a queued task or beforehand.
 */
#include "foundation/program_info.h"
#include "foundation/window_messages.h"
#include "platform/headless/headless_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bridge/app_state.h"
#include "foundation/game_view_action.h"
#include "foundation/standard_input.h"
#include "platform/headless/stdio_browser_host.h"
#include "platform/headless/window_thread.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

// Everything the host writes, as lines.
class CapturedOutput {
 public:
  // Members are initialised in the order they are declared, so the folder exists before the file
  // is opened and the file is open before the writer gets it. The mode allows reading back what
  // was written and leaves line ends untranslated.
  CapturedOutput() : file_(std::fopen((folder / "out.txt").c_str(), "w+b")), writer(file_) {}
  // The file is closed while its folder still exists, because members are destroyed after this
  // body has run.
  ~CapturedOutput() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Reads from the start at each call, so a later call returns the earlier lines again. Only text
  // ended by '\n' counts: "a\nb" gives just "a", so a reply without its line end shows up as a
  // missing line.
  std::vector<std::string> lines() {
    // Buffered bytes must reach the file before it is read, and C requires a flush or a seek
    // between writing and reading one stream.
    std::fflush(file_);
    std::rewind(file_);
    std::vector<std::string> result;
    std::string line;
    // An int keeps EOF apart from a byte of value 0xFF.
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c == '\n') {
        result.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    // Back to the end, so that the next write appends instead of landing in the middle of earlier
    // lines.
    std::fseek(file_, 0, SEEK_END);
    return result;
  }

 private:
  testing::TempFolder folder;
  std::FILE* file_;

 public:
  LineWriter writer;
};

// Input that is all there from the start.
class TextInput : public InputSource {
 public:
  explicit TextInput(std::string text) : text_(std::move(text)) {}
  // Nothing ever has to be waited for. This stays true at the end of the text, which only
  // read_byte() reports.
  bool wait_readable(std::uint32_t) override { return true; }
  void interrupt() override {}
  // At the end it returns false and leaves the byte untouched, however often it is called.
  bool read_byte(char& byte) override {
    if (next_ == text_.size()) return false;
    byte = text_[next_++];
    return true;
  }

 private:
  std::string text_;
  std::size_t next_ = 0;
};

TEST(WindowThread, RunsTasksInOrderUntilItQuits) {
  WindowThread thread;
  std::vector<int> ran;
  thread.post([&] {
    ran.push_back(1);
    // Queued behind 2.
    thread.post([&] {
      ran.push_back(3);
      thread.post([&] {
        ran.push_back(4);
        thread.post([&] { ran.push_back(5); });  // still queued when the loop ends: dropped
        thread.quit();
      });
    });
  });
  thread.post([&] { ran.push_back(2); });
  thread.run();
  // The queue starts as 1, 2. Running 1 puts 3 behind 2, then 3 queues 4, and 4 queues 5 before it
  // quits, so 5 is left unrun.
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(thread.quitting());
  // After the quit a new task is not run either, and a second run() returns although 5 and 6 were
  // posted.
  thread.post([&] { ran.push_back(6); });
  thread.quit();
  thread.run();
  EXPECT_EQ(ran.size(), 4u);
}

// A window thread driven by the system's loop: every post wakes that loop, which runs what is
// queued; a task posted by a running task waits for the next wake, and nothing runs after quit.
TEST(WindowThread, WakesTheSystemsLoopWhichRunsWhatIsQueued) {
  WindowThread thread;
  int wakes = 0;
  thread.set_wake([&] { ++wakes; });
  std::vector<int> ran;
  thread.post([&] {
    ran.push_back(1);
    thread.post([&] { ran.push_back(3); });
  });
  thread.post([&] { ran.push_back(2); });
  EXPECT_EQ(wakes, 2);
  thread.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // The third wake comes from the post inside task 1, made while run_pending() was already at
  // work. That call still leaves 3 for the next one.
  EXPECT_EQ(wakes, 3);
  thread.post([&] {
    ran.push_back(4);
    thread.quit();
  });
  thread.post([&] { ran.push_back(5); });  // behind the quit: dropped
  thread.run_pending();
  thread.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

class HeadlessHost : public ::testing::Test {
 protected:
  // The thread and the output are declared before the page, so both are ready when it takes them.
  // The bound "echo" gives back its raw argument text, which makes a reply show exactly what the
  // page passed to the function.
  HeadlessHost() : page(thread, out.writer, site_base_url) {
    page.bind("echo", [](std::string_view arguments) { return std::string(arguments); });
  }

  // Runs what was handed to the window thread so far.
  void run_window_thread() {
    // The quit is queued behind the waiting tasks, since a direct call would drop them. The thread
    // is over afterwards, so a test can use this once.
    thread->post([this] { thread->quit(); });
    thread->run();
  }

  std::shared_ptr<WindowThread> thread = std::make_shared<WindowThread>();
  CapturedOutput out;
  HeadlessWebHost page;
};

TEST_F(HeadlessHost, AnswersCallsOfBoundFunctionsAndNothingElse) {
  EXPECT_EQ(page.source_url(), site_base_url);
  page.serve_line(R"({"id":1,"fn":"echo","args":[ "a", {"b":0.125} ]})");
  page.serve_line(R"({"id":2,"fn":"fernHello","args":[]})");  // not bound here
  page.serve_line("{\"id\":3");
  // The spaces inside the first array come back unchanged. The error line carries no id, not even
  // for the second request, whose id is readable.
  EXPECT_EQ(out.lines(), (std::vector<std::string>{R"({"id":1,"result":[ "a", {"b":0.125} ]})",
                                                   R"({"error":"bad request line"})",
                                                   R"({"error":"bad request line"})"}));
}

TEST_F(HeadlessHost, EveryPushLeavesAsOneLineInTheOrderItWasDispatched) {
  const std::string first = R"({"t":"pos","pos":null})";
  const std::string second = R"({"t":"trail","segments":[]})";
  const std::string status = R"({"t":"update","state":"checking","detail":null})";
  page.dispatch([&] { page.send_messages({first, second}); });
  // Posted straight to the thread between two dispatches: its reply has to appear between their
  // pushes, which shows that both ways share one queue.
  thread->post([this] { page.serve_line(R"({"id":7,"fn":"echo","args":[]})"); });
  page.dispatch([&] { page.send_messages({status}); });
  page.dispatch([&] { page.send_messages({second}); });
  page.dispatch([this] { page.send_push_to_talk(true); });
  EXPECT_TRUE(out.lines().empty());  // nothing is written before the window thread runs it

  run_window_thread();
  // Messages sent together share one push line, while separate sends are not merged even when they
  // run one right after the other.
  EXPECT_EQ(out.lines(),
            (std::vector<std::string>{R"({"push":[)" + first + "," + second + "]}",
                                      R"({"id":7,"result":[]})", R"({"push":[)" + status + "]}",
                                      R"({"push":[)" + second + "]}", R"({"ptt":true})"}));
}

TEST_F(HeadlessHost, ReadsInputLinesOnItsOwnThreadAndReportsTheEnd) {
  // The last line has no line end and must still be served.
  auto input = std::make_shared<TextInput>(
      "{\"id\":1,\"fn\":\"echo\",\"args\":[1]}\nnonsense\n{\"id\":2,\"fn\":\"echo\",\"args\":[2]}");
  // The first callback gets each line and the second one the end of input. All three answers are
  // expected, so the quit must come behind the last line.
  start_line_reader(
      input, thread, [this](std::string line) { page.serve_line(line); },
      [this] { thread->quit(); });
  thread->run();
  EXPECT_EQ(out.lines(),
            (std::vector<std::string>{R"({"id":1,"result":[1]})", R"({"error":"bad request line"})",
                                      R"({"id":2,"result":[2]})"}));
}

// What a policy hears from the stdio page, and which addresses it refuses.
class RecordedEvents : public WebViewEvents {
 public:
  bool navigation_starting(const NavigationStart& navigation) override {
    heard.push_back("starting " + navigation.address);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    return navigation.address.rfind("https://site/", 0) == 0;
  }
  void new_window_requested(const std::string&) override {}
  void content_loading() override { heard.push_back("loading"); }
  void navigation_completed(const NavigationEnd& end) override {
    heard.push_back(end.success ? "completed" : "failed");
  }
  PermissionState permission_requested(const std::string&, PermissionKind) override {
    return PermissionState::deny;
  }
  void process_failed(std::int32_t) override {}
  std::vector<std::string> heard;
};

// The stdio page takes a web view's course through the policy; the peer speaks for the page
// loaded last, with the same bound functions, and a navigation writes nothing.
TEST(StdioBrowserHost, NavigatesThroughThePolicyAndKeepsItsBindsAcrossLoads) {
  auto thread = std::make_shared<WindowThread>();
  CapturedOutput out;
  StdioBrowserHost browser(thread, out.writer);
  RecordedEvents events;
  browser.set_events(events);
  // The quotes turn the address into a JSON string. Nothing is escaped, so this suits only
  // addresses without quotes or backslashes.
  browser.bind("where", [&browser](std::string_view) { return '"' + browser.source_url() + '"'; });

  browser.navigate("https://site/app/?helper=1");
  browser.navigate("https://elsewhere/");  // refused: the page stays
  browser.serve_line(R"({"id":1,"fn":"where","args":[]})");
  browser.set_html("<p>offline</p>");
  browser.serve_line(R"({"id":2,"fn":"where","args":[]})");

  // The refused address leaves just its "starting" entry. The HTML text is loaded without asking
  // the policy, so "loading" follows directly. The thread is never run here, so all of this
  // happens inside the calls.
  EXPECT_EQ(events.heard,
            (std::vector<std::string>{"starting https://site/app/?helper=1", "loading", "completed",
                                      "starting https://elsewhere/", "loading", "completed"}));
  EXPECT_EQ(out.lines(),
            (std::vector<std::string>{R"({"id":1,"result":"https://site/app/?helper=1"})",
                                      R"({"id":2,"result":"about:blank"})"}));
}

TEST(HeadlessWindow, IsAlwaysShownAndHandsMessagesToTheWindowThread) {
  auto thread = std::make_shared<WindowThread>();
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> handled;
  HeadlessWindow window(thread, [&](std::uint32_t message, std::uintptr_t wparam) {
    handled.emplace_back(message, wparam);
    if (message == WM_EXIT_APP) thread->quit();
    return std::intptr_t{0};
  });
  EXPECT_TRUE(window.is_visible());
  EXPECT_FALSE(window.is_minimized());
  EXPECT_FALSE(window.is_maximized());
  WindowRect rect{1, 2, 3, 4};
  EXPECT_FALSE(window.screen_rect(rect));  // so the saved placement is never overwritten

  // Posting only queues the message: it reports success while the handler has not been called yet.
  EXPECT_TRUE(window.post_message(WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings)));
  EXPECT_TRUE(window.post_message(WM_EXIT_APP, 0));
  EXPECT_TRUE(handled.empty());
  thread->run();
  EXPECT_EQ(handled,
            (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{
                {WM_GAME_VIEW, wparam_of(GameViewAction::ApplySettings)}, {WM_EXIT_APP, 0}}));
  EXPECT_FALSE(window.post_message(WM_CLOSE_REQUEST, 0));  // the loop is over
}

}  // namespace
}  // namespace fernwalk
