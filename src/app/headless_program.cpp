#include "app/headless_program.h"

#include <cstdio>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <utility>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "bridge/page_calls.h"
#include "bridge/replies.h"
#include "foundation/end_of_session.h"
#include "foundation/program_info.h"
#include "foundation/standard_input.h"
#include "foundation/window_messages.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/window_thread.h"
#include "shell/exit.h"
#include "shell/main_window.h"
#include "shell/program_run.h"
#include "shell/startup.h"
#include "shell/web_policy.h"
#include "update/run_update.h"
#include "update/system_update_context.h"

namespace fernwalk {
namespace {

// Everything that stands for the window, the web view and the threads. Like the windows of the
// windowed program it lives until the process ends: threads that outlive the loop (the update
// worker, the exit watchdog, the input reader) may still reach it.
struct HeadlessProgram : ProgramParts {
  HeadlessProgram(std::shared_ptr<WindowThread> window_thread, std::unique_ptr<AppRecords> started)
      : thread(std::move(window_thread)),
        desktop(thread),
        out(stdout),
        page(thread, out, site_base_url),
        calls(page),
        records(std::move(started)),
        // Without a window there is no in-game view to close.
        orderly_exit(records->context, {&tracker}, desktop, [] {}),
        window(thread,
               [this](std::uint32_t message, std::uintptr_t wparam) {
                 return main_window.handle_app_message(message, wparam);
               }),
        // No web view: the stand-in window is always shown, and closing it to the tray only
        // logs the tray hint.
        main_window(orderly_exit, window, nullptr, nullptr) {}

  DesktopWindow& desktop_window() override { return window; }
  void make_page(std::function<void(WebHost*, const std::string&)> made) override {
    made(&page, "");
  }
  void page_failed(const std::string&) override {}
  void attach_page(AppContext& context) override {
    // The retry button belongs to the offline page, which a program without a web view never
    // shows.
    bind_main_page_functions(calls, context, reply_ok);
  }
  // The stand-in window is on screen from the start, so live positions flow to the peer.
  void show_window() override {
    if (!state.page.window_visible.exchange(true)) state.page.snapshot_wanted = true;
  }
  void start_input() override {
    input = start_line_reader(
        standard_input(), thread, [this](std::string line) { page.serve_line(line); },
        [this] { exit_app(orderly_exit, ExitKind::by_user); });
  }
  void run_loop() override { thread->run(); }
  ExitParts& exit_parts() override { return orderly_exit; }
  std::thread& tracker_thread() override { return tracker; }
  void open_folder(const std::string& folder) override { desktop.open_folder(folder); }

  // The "update" command's worker (the command has set update_running already). The restarted
  // copy is headless too and keeps this process's standard input and output.
  void start_update_worker() override {
    UpdateContext context = system_update_context(
        state, [this] { window.post_message(WM_STEP_ASIDE, 0); }, {"--headless"}, true);
    // From its start the new copy reads the same input, so this one stops taking lines first:
    // each line is read by one copy only. The lines this copy took are queued ahead of the step
    // aside, so it answers them before it exits. Should the new copy not start, this one goes
    // on reading.
    context.start_program = [this, start = std::move(context.start_program)](
                                const std::string& program,
                                const std::vector<std::string>& arguments, std::uint32_t& error) {
      if (input) input->pause(input_pause_limit_ms);
      if (start(program, arguments, error)) return true;
      if (input) input->resume();
      return false;
    };
    launch_update_worker(state, std::move(context));
  }

  // Long enough for a line that is being read to arrive in full; a reader still waiting in a
  // read after that (a console on Windows) cannot be stopped, and the restart goes on.
  static constexpr std::uint32_t input_pause_limit_ms = 2000;

  AppState& state = app_state();
  std::shared_ptr<WindowThread> thread;
  HeadlessDesktop desktop;
  LineWriter out;
  HeadlessWebHost page;
  PageCalls calls;
  std::unique_ptr<AppRecords> records;
  std::thread tracker;
  ExitParts orderly_exit;
  HeadlessWindow window;
  MainWindow main_window;
  // Set before the window thread serves its first line, so before any update can start.
  std::shared_ptr<LineReader> input;
};

}  // namespace

int run_headless(std::vector<std::string> args, SingleInstance& instance) {
  // Before anything else, so that no thread of ours takes the session's end the system's way
  // (dying on the spot). The exit waits in the window thread's queue, which runs only once the
  // program is complete; a request during start-up is served as soon as it is.
  const auto thread = std::make_shared<WindowThread>();
  const auto program_slot = std::make_shared<HeadlessProgram*>(nullptr);
  watch_end_of_session([thread, program_slot] {
    // As at the end of a Windows session: not interactive (nobody is there to read a notice),
    // and not quiet (no other copy takes over, so Engine.ini gets its exit step).
    thread->post([program_slot] { exit_app((*program_slot)->orderly_exit, ExitKind::unattended); });
  });

  ProgramRun run;
  run.options = system_start_options(std::move(args));
  run.instance = &instance;
  // Without a window to show, a second copy would run beside the first.
  run.beside = BesideRunningCopy::refuse;
  run.make_parts = [thread, program_slot](std::unique_ptr<AppRecords> records) -> ProgramParts* {
    *program_slot = new HeadlessProgram(thread, std::move(records));
    return *program_slot;
  };
  return run_program(app_state(), std::move(run));
}

}  // namespace fernwalk
