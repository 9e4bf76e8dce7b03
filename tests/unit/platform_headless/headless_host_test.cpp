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

// A window thread driven by the system's loop: the first post of a batch wakes that loop, which
// runs what is queued; a task posted by a running task waits for the next wake, and nothing runs
// after quit.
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
  EXPECT_EQ(wakes, 1);
  thread.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(wakes, 2);
  thread.post([&] {
    ran.push_back(4);
    thread.quit();
  });
  thread.post([&] { ran.push_back(5); });  // behind the quit: dropped
  thread.run_pending();
  thread.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

// The program's side of the page, reduced to an echo: each line comes back as "got LINE".
class EchoReceiver : public PageReceiver {
 public:
  explicit EchoReceiver(WebHost& page) : page_(page) { page.set_receiver(*this); }
  void page_sent(std::string_view text) override { page_.post_to_page("got " + std::string(text)); }
  void document_replaced() override { page_.post_to_page("replaced"); }

 private:
  WebHost& page_;
};

class HeadlessHost : public ::testing::Test {
 protected:
  // Runs what was handed to the window thread so far.
  void run_window_thread() {
    // The quit is queued behind the waiting tasks, since a direct call would drop them. The thread
    // is over afterwards, so a test can use this once.
    thread->post([this] { thread->quit(); });
    thread->run();
  }

  std::shared_ptr<WindowThread> thread = std::make_shared<WindowThread>();
  CapturedOutput out;
  HeadlessWebHost page{thread, out.writer, site_base_url};
  EchoReceiver receiver{page};
};

TEST_F(HeadlessHost, IsAPageOfLinesOnTheSite) {
  EXPECT_EQ(page.source_url(), site_base_url);
  EXPECT_EQ(page.page_language(), PageLanguage::json_lines);
  page.add_document_script("never run");
  page.serve_line(R"({"id":1,"fn":"echo","args":[ "a" ]})");
  page.serve_line("");
  EXPECT_EQ(out.lines(),
            (std::vector<std::string>{R"(got {"id":1,"fn":"echo","args":[ "a" ]})", "got "}));
}

TEST_F(HeadlessHost, EveryTextLeavesAsOneLineInTheOrderItWasDispatched) {
  page.dispatch([this] { page.post_to_page("first"); });
  thread->post([this] { page.serve_line("call"); });
  page.dispatch([this] { page.post_to_page("second"); });
  EXPECT_TRUE(out.lines().empty());  // nothing is written before the window thread runs it

  run_window_thread();
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"first", "got call", "second"}));
}

TEST_F(HeadlessHost, ReadsInputLinesOnItsOwnThreadAndReportsTheEnd) {
  auto input = std::make_shared<TextInput>("one\n\nthree");
  start_line_reader(
      input, thread, [this](std::string line) { page.serve_line(line); },
      [this] { thread->quit(); });
  thread->run();
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"got one", "got ", "got three"}));
}

// Input that never breaks its line cannot take all memory: an overlong line is handed over empty,
// which the page's side answers as a line it did not understand, and the next line is read as
// usual. A line of the longest length kept arrives whole.
TEST_F(HeadlessHost, AnOverlongInputLineIsHandedOverEmptyAndTheNextOneWhole) {
  const std::string longest(max_input_line_bytes, 'a');
  const std::string overlong(max_input_line_bytes + 1, 'b');
  auto input = std::make_shared<TextInput>(overlong + "\n" + longest + "\nnext\n" + overlong);
  std::vector<std::size_t> sizes;
  start_line_reader(
      input, thread,
      [&](std::string line) {
        sizes.push_back(line.size());
        if (line.size() < 10) page.serve_line(line);
      },
      [this] { thread->quit(); });
  thread->run();
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, max_input_line_bytes, 4, 0}));
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"got ", "got next", "got "}));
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
// loaded last, and a navigation writes nothing.
TEST(StdioBrowserHost, NavigatesThroughThePolicyAndSpeaksForThePageLoadedLast) {
  auto thread = std::make_shared<WindowThread>();
  CapturedOutput out;
  StdioBrowserHost browser(thread, out.writer);
  RecordedEvents events;
  browser.set_events(events);
  // Answers every line with the address the peer stands for.
  struct Where : PageReceiver {
    explicit Where(StdioBrowserHost& on) : browser(on) { browser.set_receiver(*this); }
    void page_sent(std::string_view) override { browser.post_to_page(browser.source_url()); }
    void document_replaced() override {}
    StdioBrowserHost& browser;
  } where(browser);

  browser.navigate("https://site/app/?helper=1");
  browser.navigate("https://elsewhere/");  // refused: the page stays
  browser.serve_line("where?");
  browser.set_html("<p>offline</p>");
  browser.serve_line("where?");

  EXPECT_EQ(events.heard,
            (std::vector<std::string>{"starting https://site/app/?helper=1", "loading", "completed",
                                      "starting https://elsewhere/", "loading", "completed"}));
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"https://site/app/?helper=1", "about:blank"}));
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
