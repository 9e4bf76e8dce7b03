/*
 * Runs run_program against a fake program that writes down its steps, then checks their order, the
 * exit code and what is left in the shared AppState. The sequence takes the lock, has the parts
 * made, serves later copies and asks for the page; the page's arrival, at once or from the loop,
 * sets off the rest. A test must set page_from_loop, page_fails and during_loop before run_it,
 * because the factory copies them into the program it makes.
 */
#include "shell/program_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/diagnostic_log.h"
#include "shell/web_policy.h"
#include "support/fake_browser_host.h"
#include "support/fake_desktop.h"
#include "support/fake_single_instance.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using Steps = std::vector<std::string>;

// A program whose every step only writes its name down, in the order the sequence calls it.
struct FakeProgram : ProgramParts {
  // Members are initialised in the order they are declared, not the order written here. The
  // records, the desktop and the tracker must stay declared above orderly_exit, which is built
  // from them.
  FakeProgram(std::unique_ptr<AppRecords> made, Steps& steps)
      : records(std::move(made)),
        steps(steps),
        desktop([this](std::string event) {
          // The exit reports "end" through the desktop, so this count tells whether it ran once,
          // twice or not at all.
          if (event == "end") ++loops_ended;
        }),
        orderly_exit(records->context, {&tracker}, desktop, [] {}) {
    orderly_exit.start_watchdog = [](std::uint32_t) {};
  }

  DesktopWindow& desktop_window() override { return window; }
  void make_page(std::function<void(WebHost*, const std::string&)> made) override {
    steps.push_back("make page");
    // A web view that is made asynchronously arrives from the loop.
    if (page_from_loop) {
      // Held back until run_loop delivers it, so run_program has to return from make_page with no
      // page and go on to the loop.
      page_made = std::move(made);
    } else {
      // Failure is reported as a null host together with an error text; success is a host with an
      // empty text.
      made(page_fails ? nullptr : &page, page_fails ? "no web view" : "");
    }
  }
  void page_failed(const std::string& error) override { steps.push_back("failed: " + error); }
  void attach_page(AppContext& context) override {
    steps.push_back("attach page");
    // Binds the page's functions to the fake browser, so that a call of fernRetry answers
    // "retried" only after the page was attached.
    bind_main_page_functions(calls, context, [] { return std::string("retried"); });
  }
  void attach_in_game() override { steps.push_back("in game"); }
  void add_tray_icon() override { steps.push_back("tray"); }
  void show_window() override { steps.push_back("show"); }
  void start_push_to_talk() override { steps.push_back("push-to-talk"); }
  void start_input() override { steps.push_back("input"); }
  void run_loop() override {
    steps.push_back("loop");
    // This comes before the waiting page is delivered, so an exit run here is already under way
    // when the page arrives.
    if (during_loop) during_loop(*this);
    if (page_made) page_made(page_fails ? nullptr : &page, page_fails ? "no web view" : "");
  }
  ExitParts& exit_parts() override { return orderly_exit; }
  std::thread& tracker_thread() override {
    // Notes that the sequence asked for the thread. The exit was given the member's address
    // directly, so its own use of the thread adds no second step.
    steps.push_back("tracker");
    return tracker;
  }
  void open_folder(const std::string&) override {}
  void start_update_worker() override {}

  bool page_from_loop = false;
  bool page_fails = false;
  std::function<void(FakeProgram&)> during_loop;
  std::function<void(WebHost*, const std::string&)> page_made;

  std::unique_ptr<AppRecords> records;
  Steps& steps;
  int loops_ended = 0;
  testing::FakeDesktop desktop;
  testing::FakeDesktopWindow window;
  testing::FakeBrowserHost page;
  PageCalls calls{page};
  std::thread tracker;
  ExitParts orderly_exit;
};

// The running copy's side is served once the window is known, before the page: a show request
// must reach it however long the web view takes.
class RecordingInstance : public testing::FakeSingleInstance {
 public:
  RecordingInstance(Steps& steps, const AppState& state) : steps_(steps), state_(state) {}
  void serve_requests(std::function<void()> show_requested,
                      std::function<std::intptr_t(int)> newer_copy_requested) override {
    // Looks at the state at the moment of the call: a plain "serve" in the expected steps
    // therefore also proves that the window was already published.
    steps_.push_back(state_.windows.main_window.load() != nullptr ? "serve"
                                                                  : "serve without a window");
    FakeSingleInstance::serve_requests(std::move(show_requested), std::move(newer_copy_requested));
  }

 private:
  Steps& steps_;
  const AppState& state_;
};

class ProgramRunTest : public ::testing::Test {
 protected:
  ProgramRunTest() {
    instance.lock_free = true;
    run.options.local_app_data = temp / "local";
    run.options.game_app_data = temp / "game";
    run.instance = &instance;
    // The fixture keeps ownership and hands out a plain pointer, so the program outlives
    // run_program and a test can inspect it afterwards. A second run replaces it.
    run.make_parts = [this](std::unique_ptr<AppRecords> records) -> ProgramParts* {
      steps.push_back("make parts");
      program = std::make_unique<FakeProgram>(std::move(records), steps);
      program->page_from_loop = page_from_loop;
      program->page_fails = page_fails;
      program->during_loop = during_loop;
      return program.get();
    };
    // Checks from inside the tracker that the page is published and its functions are bound. The
    // && makes the call only when the state already points at this page, and the flag is atomic
    // because the tracker has a thread of its own.
    run.tracker = [this](AppContext&) {
      tracker_saw_the_page = state.windows.main_web_view.load() == &program->page &&
                             program->page.call("fernRetry") == "retried";
    };
  }
  // The destructor's body runs before the members are destroyed, so the log path is cleared while
  // the temporary folder still exists.
  ~ProgramRunTest() override { set_log_path(""); }

  int run_it() { return run_program(state, run); }

  testing::TempFolder temp;
  // The state and the steps are declared before the instance and the program, which hold
  // references into them, and so are destroyed after them.
  AppState state;
  Steps steps;
  RecordingInstance instance{steps, state};
  ProgramRun run;
  bool page_from_loop = false;
  bool page_fails = false;
  std::function<void(FakeProgram&)> during_loop;
  std::unique_ptr<FakeProgram> program;
  std::atomic<bool> tracker_saw_the_page{false};
};

TEST_F(ProgramRunTest, StartsEachPartOnceInOneOrderWhetherThePageComesAtOnceOrFromTheLoop) {
  const Steps started = {"attach page", "tray",         "show", "in game",
                         "tracker",     "push-to-talk", "input"};
  for (const bool from_loop : {false, true}) {
    SCOPED_TRACE(from_loop ? "page from the loop" : "page at once");
    steps.clear();
    // The previous round ended with an exit, which leaves this flag true; a page arriving from the
    // loop would then start nothing.
    state.exiting = false;
    tracker_saw_the_page = false;
    page_from_loop = from_loop;
    EXPECT_EQ(run_it(), 0);
    Steps expected = {"make parts", "serve", "make page"};
    // A page from the loop gives "make page", "loop", "attach page" and so on to "input"; a page
    // made at once gives the same steps with "loop" last.
    if (from_loop) expected.push_back("loop");
    expected.insert(expected.end(), started.begin(), started.end());
    if (!from_loop) expected.push_back("loop");
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(tracker_saw_the_page);
    EXPECT_EQ(state.windows.main_window.load(), &program->window);
    // The loop ended without an exit: the sequence ran it.
    EXPECT_EQ(program->loops_ended, 1);
    EXPECT_TRUE(state.exiting);
  }
}

TEST_F(ProgramRunTest, AnExitDuringTheLoopIsNotRunAgainAfterIt) {
  // The exit in the loop counts the first "end". The one run_program asks for after the loop must
  // find it under way, so the count stays at 1.
  during_loop = [](FakeProgram& program) { exit_app(program.orderly_exit, ExitKind::by_user); };
  EXPECT_EQ(run_it(), 0);
  EXPECT_EQ(program->loops_ended, 1);
}

TEST_F(ProgramRunTest, WithoutItsPageTheProgramEndsWithoutStartingTheRest) {
  page_from_loop = true;
  page_fails = true;
  EXPECT_EQ(run_it(), program_not_made);
  EXPECT_EQ(steps, (Steps{"make parts", "serve", "make page", "loop", "failed: no web view"}));
  EXPECT_EQ(state.windows.main_web_view.load(), nullptr);
  // A missing page does not go through the orderly exit, unlike a loop that simply returns.
  EXPECT_EQ(program->loops_ended, 0);
}

TEST_F(ProgramRunTest, APageThatArrivesAfterTheExitStartsNothingAndSaysNothing) {
  page_from_loop = true;
  during_loop = [](FakeProgram& program) { exit_app(program.orderly_exit, ExitKind::by_user); };
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "made");
    steps.clear();
    state.exiting = false;
    page_fails = fails;
    // The result is 0 in the failing round too: once the exit has begun, a page error neither
    // becomes program_not_made nor reaches page_failed.
    EXPECT_EQ(run_it(), 0);
    EXPECT_EQ(steps, (Steps{"make parts", "serve", "make page", "loop"}));
    EXPECT_EQ(state.windows.main_web_view.load(), nullptr);
  }
}

TEST_F(ProgramRunTest, BesideARunningCopyNothingIsMade) {
  instance.lock_free = false;
  struct Case {
    BesideRunningCopy beside;
    int exit_code;
  };
  for (const Case c : {Case{BesideRunningCopy::hand_over, 0},
                       Case{BesideRunningCopy::refuse, refused_beside_running_copy}}) {
    run.beside = c.beside;
    EXPECT_EQ(run_it(), c.exit_code);
  }
  // Empty steps mean that the parts were not made and that this copy did not start serving
  // requests either.
  EXPECT_EQ(steps, Steps{});
  EXPECT_EQ(state.windows.main_window.load(), nullptr);
}

TEST_F(ProgramRunTest, AMissingWindowEndsTheProgram) {
  run.make_parts = [](std::unique_ptr<AppRecords>) -> ProgramParts* { return nullptr; };
  EXPECT_EQ(run_it(), program_not_made);
  // The lock is tried before the window is made, and with no window there is no "serve" after it.
  EXPECT_EQ(instance.calls, Steps{"try lock"});
}

}  // namespace
}  // namespace fernwalk
