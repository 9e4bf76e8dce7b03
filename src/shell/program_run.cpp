#include "shell/program_run.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "shell/single_instance.h"
#include "tracker_thread/tracker_loop.h"

namespace fernwalk {

int run_program(AppState& state, ProgramRun run) {
  if (!run.tracker) run.tracker = tracker_loop;
  // The page commands' hooks reach the parts once they exist; neither runs before the page
  // has loaded.
  const auto made_parts = std::make_shared<std::atomic<ProgramParts*>>(nullptr);
  std::unique_ptr<AppRecords> records = start_up(
      state, run.options,
      ProgramHooks(
          [made_parts](const std::string& folder) { made_parts->load()->open_folder(folder); },
          [made_parts] { made_parts->load()->start_update_worker(); }),
      run.instance, run.beside);
  if (!records) {
    // Handed over: the running copy shows itself (or this one could not take its place).
    if (run.beside == BesideRunningCopy::hand_over) return 0;
    std::fprintf(stderr,
                 "fernwalk: another copy of Fernwalk is running; --headless does not start beside "
                 "it, since both would change the same settings and Engine.ini.\n");
    return refused_beside_running_copy;
  }

  // The records never move: the parts keep the object itself.
  AppContext& context = records->context;
  ProgramParts* const parts = run.make_parts(std::move(records));
  if (parts == nullptr) return program_not_made;
  made_parts->store(parts);
  state.windows.main_window = &parts->desktop_window();
  // A later copy's show request reaches the window, and its handler, which exist with the parts:
  // a web view that takes long to make must not leave a copy that nobody can bring up.
  if (run.instance != nullptr) serve_later_copies(*run.instance, state);

  bool page_made = true;
  parts->make_page([&](WebHost* page, const std::string& error) {
    // The player ended the program while its web view was being made (a later copy may have
    // taken over): nothing more is started, nothing more is said.
    if (state.exiting.load()) return;
    if (page == nullptr) {
      page_made = false;
      parts->page_failed(error);
      return;
    }
    state.windows.main_web_view = page;
    parts->attach_page(context);
    parts->add_tray_icon();
    parts->show_window();
    // Nothing of the mini-map or the in-game view is needed to see the window.
    parts->attach_in_game();
    // The tracker's first pass may already send to the page, whose functions are bound now.
    parts->tracker_thread() = std::thread([&context, tracker = run.tracker] { tracker(context); });
    parts->start_push_to_talk();
    parts->start_input();
  });
  parts->run_loop();
  if (!page_made) return program_not_made;
  // The loop ends only through exit_app; should it ever end otherwise, exit properly all the same.
  exit_app(parts->exit_parts(), ExitKind::by_user);
  return 0;
}

}  // namespace fernwalk
