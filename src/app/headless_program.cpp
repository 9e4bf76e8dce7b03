#include "app/headless_program.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "bridge/app_context.h"
#include "bridge/commands.h"
#include "bridge/page_functions.h"
#include "bridge/replies.h"
#include "foundation/app_state.h"
#include "foundation/end_of_session.h"
#include "foundation/standard_input.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/window_thread.h"
#include "shell/exit.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"
#include "shell/startup.h"
#include "tracker_thread/tracker_loop.h"
#include "update/run_update.h"
#include "update/system_update_context.h"

namespace fernwalk {
namespace {

// Everything that stands for the window, the web view and the threads. Like the windows of the
// windowed program it lives until the process ends: threads that outlive the loop (the update
// worker, the exit watchdog, the input reader) may still reach it.
struct HeadlessProgram {
  HeadlessProgram(std::shared_ptr<WindowThread> window_thread, std::unique_ptr<AppRecords> started)
      : thread(std::move(window_thread)),
        desktop(thread),
        out(stdout),
        page(thread, out, site_base_url),
        records(std::move(started)),
        // Without a window there is no in-game view to close.
        exit_parts(records->context, {&tracker}, desktop, [] {}),
        window(thread,
               [this](std::uint32_t message, std::uintptr_t wparam) {
                 return main_window.handle_app_message(message, wparam);
               }),
        // No web view: the stand-in window is always shown, and closing it to the tray only
        // logs the tray hint.
        main_window(exit_parts, window, nullptr, nullptr) {}

  // The "update" command's worker (the command has set update_running already). The restarted
  // copy is headless too and keeps this process's standard input and output.
  void start_update_worker() {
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
  std::unique_ptr<AppRecords> records;
  std::thread tracker;
  ExitParts exit_parts;
  HeadlessWindow window;
  MainWindow main_window;
  // Set before the window thread serves its first line, so before any update can start.
  std::shared_ptr<LineReader> input;
};

}  // namespace

int run_headless(std::vector<std::string> args, SingleInstance* instance) {
  // Before anything else, so that no thread of ours takes the session's end the system's way
  // (dying on the spot). The exit waits in the window thread's queue, which runs only once the
  // program below is complete; a request during start-up is served as soon as it is.
  const auto thread = std::make_shared<WindowThread>();
  const auto program_slot = std::make_shared<HeadlessProgram*>(nullptr);
  watch_end_of_session([thread, program_slot] {
    // As at the end of a Windows session: not interactive (nobody is there to read a notice),
    // and not quiet (no other copy takes over, so Engine.ini gets its exit step).
    thread->post([program_slot] { exit_app((*program_slot)->exit_parts, false, false); });
  });

  AppState& state = app_state();
  // The hooks reach the program once it exists; neither runs before the first line is served.
  std::unique_ptr<AppRecords> records = start_up(
      state, system_start_options(std::move(args)),
      ProgramHooks([program_slot](
                       const std::string& folder) { (*program_slot)->desktop.open_folder(folder); },
                   [program_slot] { (*program_slot)->start_update_worker(); }),
      instance, BesideRunningCopy::refuse);
  if (!records) {
    std::fprintf(stderr,
                 "fernwalk: another copy of Fernwalk is running; --headless does not start beside "
                 "it, since both would change the same settings and Engine.ini.\n");
    return refused_beside_running_copy;
  }

  auto* program = new HeadlessProgram(thread, std::move(records));
  *program_slot = program;
  AppContext& context = program->records->context;

  HeadlessWebHost& page = program->page;
  page.bind("fernHello", [&context](std::string_view) { return fern_hello_main(context); });
  page.bind("fernCommand",
            [&context](std::string_view arguments) { return handle_command(context, arguments); });
  // The retry button belongs to the offline page, which a program without a web view never shows.
  page.bind("fernRetry", [](std::string_view) { return reply_ok(); });

  state.main_window = &program->window;
  state.main_web_view = &page;
  if (instance != nullptr) serve_later_copies(*instance, state);
  // The stand-in window is on screen from the start, so live positions flow to the peer.
  if (!state.window_visible.exchange(true)) state.snapshot_wanted = true;

  program->tracker = std::thread([&context] { tracker_loop(context); });
  program->input = start_line_reader(
      standard_input(), program->thread, [&page](std::string line) { page.serve_line(line); },
      [program] { exit_app(program->exit_parts, true, false); });

  program->thread->run();
  // The loop ends only through exit_app; should it ever end otherwise, exit properly all the same.
  exit_app(program->exit_parts, true, false);
  return 0;
}

}  // namespace fernwalk
