// The Linux windowed program: GTK, WebKitGTK and AppIndicator behind the seams, and the shell's
// portable decisions on top.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/windowed_program.h"
#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "foundation/diagnostic_log.h"
#include "foundation/end_of_session.h"
#include "foundation/program_info.h"
#include "foundation/settings.h"
#include "foundation/window_messages.h"
#include "overlay/in_game.h"
#include "overlay/push_to_talk.h"
#include "platform/desktop_session.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/gtk_loop.h"
#include "platform/gtk/gtk_monitors.h"
#include "platform/gtk/gtk_overlay_desktop.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/webkit_host.h"
#include "platform/gtk/x11_graphics.h"
#include "platform/gtk/x11_keys.h"
#include "platform/gtk/x11_session.h"
#include "platform/posix/socket_single_instance.h"
#include "shell/desktop_session_line.h"
#include "shell/exit.h"
#include "shell/main_window.h"
#include "shell/page_drawing.h"
#include "shell/program_run.h"
#include "shell/startup.h"
#include "shell/web_policy.h"
#include "shell/window_placement.h"
#include "update/run_update.h"
#include "update/system_update_context.h"

namespace fernwalk {
namespace {

// The priority a companion deserves beside a game: below the user's other programs.
constexpr int below_normal_nice = 5;

// Everything the windowed program is made of. Like its windows it lives until the process ends:
// threads that outlive the loop (the update worker, the exit watchdog) may still reach it.
struct WindowedProgram : ProgramParts {
  WindowedProgram(std::shared_ptr<GtkLoop> main_loop, std::unique_ptr<AppRecords> started,
                  const PageDrawing& drawing)
      : loop(std::move(main_loop)),
        desktop(loop),
        records(std::move(started)),
        orderly_exit(records->context, {&tracker, &push_to_talk}, desktop,
                     [this] {
                       if (in_game) in_game->close_game_view(true);
                     }),
        window(
            loop,
            [this](std::uint32_t message, std::uintptr_t wparam) {
              return main_window->handle_app_message(message, wparam);
            },
            GtkWindowEvents{
                [this] { main_window->handle_app_message(WM_CLOSE_REQUEST, 0); },
                [this] { main_window->resized(); },
                [this] { main_window->activation_changed(true); },
                [this] { main_window->activation_changed(false); },
                [this](std::uint32_t id) { main_window->handle_timer(id); },
                // GTK rescales the window itself; the in-game view is fitted to the game again.
                [this] { main_window->dpi_changed(); },
            }),
        browser(loop, window.widget(),
                WebKitHostOptions{.data_folder = web_data_folder(records->settings_file),
                                  .processor_drawn = drawing.processor_drawn,
                                  .top_documents_under = site_base_url}),
        policy(state, browser, window, desktop, start_recovered_copy) {
    main_window = std::make_unique<MainWindow>(orderly_exit, window, &browser, &policy);
    orderly_exit.main_window = &window;
  }

  DesktopWindow& desktop_window() override { return window; }
  void make_page(std::function<void(WebHost*, const std::string&)> made) override {
    made(&browser, "");
  }
  void page_failed(const std::string&) override {}
  void attach_page(AppContext& context) override { attach_main_page(context, browser, policy); }
  void add_tray_icon() override {
    desktop.add_tray_icon(
        web_data_folder(records->settings_file), "Fernwalk", tray_menu(),
        [this](std::uint32_t command) { main_window->handle_tray_command(command); });
  }
  void show_window() override { main_window->open(true); }
  void attach_in_game() override {
    overlay_desktop = std::make_unique<GtkOverlayDesktop>(loop, browser, wayland_session(session));
    in_game = std::make_unique<InGame>(records->context, *overlay_desktop, window, window, &browser,
                                       &policy);
    main_window->set_in_game(in_game.get());
    overlay_desktop->set_events(OverlayDesktopEvents{
        [this](std::int32_t id) { main_window->hot_key(id); },
        [this] { main_window->foreground_changed(); },
    });
  }
  // The key state is read on an X connection of the watcher's own.
  void start_push_to_talk() override {
    keys = X11KeyState::open(nullptr);
    if (!keys) {
      write_log(
          "Push-to-talk and the mini-map key are off: the display's key state cannot be read");
      return;
    }
    push_to_talk = std::thread([this] { ptt_loop(state, records->settings, *keys); });
  }
  void run_loop() override { desktop.run_message_loop(); }
  ExitParts& exit_parts() override { return orderly_exit; }
  std::thread& tracker_thread() override { return tracker; }
  void open_folder(const std::string& folder) override { desktop.open_folder(folder); }
  void start_update_worker() override {
    launch_update_worker(state,
                         system_update_context(
                             state, [this] { window.post_message(WM_STEP_ASIDE, 0); }, {}, false));
  }

  AppState& state = app_state();
  std::shared_ptr<GtkLoop> loop;
  GtkDesktop desktop;
  std::unique_ptr<AppRecords> records;
  std::thread tracker;
  std::thread push_to_talk;
  ExitParts orderly_exit;
  GtkMainWindow window;
  WebKitBrowserHost browser;
  WebPolicy policy;
  std::unique_ptr<MainWindow> main_window;
  DesktopSession session;
  std::unique_ptr<GtkOverlayDesktop> overlay_desktop;
  std::unique_ptr<InGame> in_game;
  std::unique_ptr<X11KeyState> keys;
};

// The placement saved last time, when it is usable; else the default size, scaled for the primary
// monitor, centred in its work area. All in the desktop's (device) pixels, as the window takes
// and reports them.
WindowRect main_window_placement(AppContext& context) {
  std::vector<WindowRect> monitors;
  WindowRect work{0, 0, main_window_default_width, main_window_default_height};
  std::uint32_t dpi = standard_dpi;
  for (const GtkMonitorInfo& monitor : gtk_monitors()) {
    const int scale = static_cast<int>(std::max<std::uint32_t>(1, monitor.dpi / 96));
    monitors.push_back(device_pixels(monitor.geometry, scale));
    if (monitor.primary) {
      work = device_pixels(monitor.workarea, scale);
      dpi = monitor.dpi;
    }
  }
  return choose_window_placement(saved_window_rect(context), monitors, work, dpi);
}

}  // namespace

int run_windowed(std::vector<std::string> args) {
  // How both pages are drawn, decided once for the process: where the processor draws them,
  // nothing in this process draws with OpenGL, which GTK and WebKit must be told before they
  // start (and before any thread does, as it changes the environment).
  const PageDrawing drawing = choose_page_drawing(x11_graphics_facts());
  if (drawing.processor_drawn) keep_graphics_out_of_this_process();

  // Before anything else, so that the end of the session reaches the orderly exit. Before the
  // window exists nothing has been changed yet, so the process may simply end.
  const auto running = std::make_shared<std::atomic<WindowedProgram*>>(nullptr);
  watch_end_of_session([running] {
    WindowedProgram* const program = running->load();
    if (program == nullptr) std::_Exit(0);
    program->loop->post([program] { exit_app(program->orderly_exit, ExitKind::unattended); });
  });

  std::string display_error;
  if (!init_gtk(display_error)) {
    std::fprintf(
        stderr, "fernwalk: %s. The window needs a display; fernwalk --headless runs without one.\n",
        display_error.c_str());
    return 2;
  }
  const std::shared_ptr<GtkLoop> loop = GtkLoop::create();

  SocketSingleInstance instance(version_code);
  ProgramRun run;
  run.options = system_start_options(std::move(args));
  run.instance = &instance;
  run.make_parts = [running, loop, drawing](std::unique_ptr<AppRecords> records) -> ProgramParts* {
    setpriority(PRIO_PROCESS, 0, below_normal_nice);
    write_log(page_drawing_log_line(drawing));
    auto* program = new WindowedProgram(loop, std::move(records), drawing);
    program->session = x11_desktop_session();
    write_log(desktop_session_line(program->session));
    running->store(program);
    program->desktop.set_dialog_parent(program->window.gtk_window());
    program->window.set_minimum_size(main_window_min_width, main_window_min_height);
    program->window.place(main_window_placement(program->records->context));
    return program;
  };
  return run_program(app_state(), std::move(run));
}

}  // namespace fernwalk
