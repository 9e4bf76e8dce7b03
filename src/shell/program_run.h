// Every program's life from start to exit, in one order: start-up's own steps (the single
// instance among them), the main window with its handler, the answers to later copies, the
// page's host with its events and functions, the tray icon, the window shown with the page
// loading, the mini-map and in-game view, the tracker, push-to-talk with the display's key
// state, the loop, and the orderly exit. Each program (the headless one, the GTK one, the Win32
// one) supplies only its parts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"
#include "platform/webhost.h"
#include "shell/exit.h"
#include "shell/startup.h"

namespace fernwalk {

// What one program is made of. The sequence (run_program) calls each step once, in its order, on
// the window thread; the program decides only how a step is done with its window system.
class ProgramParts {
 public:
  virtual ~ProgramParts() = default;

  // The main window, made with the parts and not shown yet. Its handler (shell/main_window.h)
  // is made with it: later copies may ask it to show itself before the page's host exists.
  virtual DesktopWindow& desktop_window() = 0;
  // Makes the main page's host and calls `made` once: at once, or later from the loop (a web
  // view may be made asynchronously). With no host, `error` says why.
  virtual void make_page(std::function<void(WebHost* page, const std::string& error)> made) = 0;
  // The page's host could not be made: tell the player and end the loop.
  virtual void page_failed(const std::string& error) = 0;
  // The page's events go to the program's policy and its functions are bound
  // (bind_main_page_functions, shell/web_policy.h), before the page is loaded.
  virtual void attach_page(AppContext& context) = 0;
  virtual void add_tray_icon() {}
  // Shows the main window (unless it starts minimised) and loads the page.
  virtual void show_window() = 0;
  // The mini-map, the in-game view and their hot keys: after the page has started loading,
  // since the player needs none of them to see the window.
  virtual void attach_in_game() {}
  virtual void start_push_to_talk() {}
  // The page's lines on standard input, where the page is there.
  virtual void start_input() {}
  // Runs the window thread's loop until the exit ends it.
  virtual void run_loop() = 0;

  virtual ExitParts& exit_parts() = 0;
  virtual std::thread& tracker_thread() = 0;

  // The page commands' hooks (ProgramHooks), on the window thread.
  virtual void open_folder(const std::string& folder) = 0;
  virtual void start_update_worker() = 0;
};

// The exit code of a copy that refused to start beside a running one.
inline constexpr int refused_beside_running_copy = 3;
// The exit code when the program's window or page could not be made.
inline constexpr int program_not_made = 1;

struct ProgramRun {
  StartOptions options;
  // Null: the program takes no part in the single instance (tests only).
  SingleInstance* instance = nullptr;
  BesideRunningCopy beside = BesideRunningCopy::hand_over;
  // Makes the program's parts from the records start-up returned, which they keep; null when
  // they cannot be made (the program has said why). The parts must outlive every thread that
  // may reach them: the real programs keep them until the process ends.
  std::function<ProgramParts*(std::unique_ptr<AppRecords> records)> make_parts;
  // What the tracker thread runs; tests hand in a recorder.
  std::function<void(AppContext& context)> tracker;
};

// Runs the program from start-up to exit and returns the process exit code: 0 after a normal run
// or when another copy runs and was handed over to; refused_beside_running_copy after one line on
// stderr; program_not_made when the window or the page could not be made.
int run_program(AppState& state, ProgramRun run);

}  // namespace fernwalk
