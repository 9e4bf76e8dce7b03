// The Windows windowed program: the Win32 window, tray and single instance behind the seams, and
// the shell's portable decisions on top.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/windowed_program_win32.h"
#include "bridge/app_context.h"
#include "foundation/app_state.h"
#include "foundation/diagnostic_log.h"
#include "foundation/settings.h"
#include "foundation/standard_input.h"
#include "foundation/utf16.h"
#include "overlay/in_game.h"
#include "overlay/push_to_talk.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/stdio_browser_host.h"
#include "platform/headless/window_thread.h"
#include "platform/win32/webview2_environment.h"
#include "platform/win32/win32_console_streams.h"
#include "platform/win32/webview2_deferred_host.h"
#include "platform/win32/win32_game_view_window.h"
#include "platform/win32/win32_key_state.h"
#include "platform/win32/win32_overlay_desktop.h"
#include "platform/win32/webview2_host.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_window.h"
#include "shell/exit.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"
#include "shell/startup.h"
#include "shell/web_policy.h"
#include "shell/window_placement.h"
#include "tracker_thread/tracker_loop.h"
#include "update/run_update.h"
#include "update/system_update_context.h"

namespace fernwalk {
namespace {

constexpr char webview2_needed[] =
    "Fernwalk needs the Microsoft Edge WebView2 Runtime, which comes with Windows 11 and "
    "up-to-date Windows 10. Open Microsoft's download page now?";
constexpr char webview2_download[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// Everything the windowed program is made of. Like its window it lives until the process ends:
// threads that outlive the loop (the update worker, the exit watchdog, the input reader) may
// still reach it.
struct WindowedProgram {
  WindowedProgram(HINSTANCE instance, std::unique_ptr<AppRecords> started, bool stdio)
      : records(std::move(started)),
        stdio_page(stdio),
        exit_parts(records->context, {&tracker, &push_to_talk}, desktop,
                   [this] {
                     if (in_game) in_game->close_game_view(true);
                   }),
        window(instance, window_events()) {
    desktop.set_main_window(window.handle());
    tasks->set_wake([this] { window.wake_window_thread(); });
    desktop.set_on_quit([queue = tasks] { queue->quit(); });
  }

  // The window reports to the shell's handler once that exists (after the web view); what
  // comes before (the sizes of its creation) changes nothing yet.
  Win32WindowEvents window_events() {
    Win32WindowEvents events;
    events.on_app_message = [this](std::uint32_t message, std::uintptr_t wparam) {
      return main_window ? main_window->handle_app_message(message, wparam) : 0;
    };
    events.on_tray_event = [this](std::uint32_t event) {
      if (main_window && main_window->tray_event(event)) desktop.show_tray_menu();
    };
    events.on_resized = [this](int, int) {
      if (fit_page) fit_page();
      if (main_window) main_window->resized();
    };
    events.on_moved = [this] {
      if (main_window) main_window->moved();
    };
    events.on_activation = [this](bool active) {
      if (main_window) main_window->activation_changed(active);
    };
    events.on_timer = [this](std::uint32_t id) {
      if (main_window) main_window->handle_timer(id);
    };
    events.on_session_ending = [this] {
      if (main_window) main_window->session_ending();
    };
    events.on_dpi_changed = [this] { return !main_window || main_window->dpi_changed(); };
    events.keeps_minimum_size = [this] {
      return !main_window || main_window->keeps_minimum_size();
    };
    events.on_tasks_waiting = [this] { tasks->run_pending(); };
    // The hot keys of the mini-map and the in-game view.
    events.other_message = [this](UINT message, WPARAM wparam,
                                  LPARAM lparam) -> std::optional<LRESULT> {
      if (overlay && overlay->handle_overlay_message(message, wparam, lparam)) return 0;
      return std::nullopt;
    };
    return events;
  }

  void start_update_worker() {
    std::vector<std::string> arguments;
    if (stdio_page) arguments.push_back("--stdio-page");
    launch_update_worker(state, system_update_context(
                                    state, [this] { window.post_message(WM_STEP_ASIDE, 0); },
                                    arguments, stdio_page));
  }

  AppState& state = app_state();
  std::unique_ptr<AppRecords> records;
  bool stdio_page;
  // The window thread's tasks that do not come as window messages of their own (the stdio
  // page's lines and dispatched tasks); the window's loop runs them.
  std::shared_ptr<WindowThread> tasks = std::make_shared<WindowThread>();
  Win32Desktop desktop;
  std::thread tracker;
  std::thread push_to_talk;
  ExitParts exit_parts;
  // Made once the web view exists; declared before the window, whose creation already reports
  // to the callbacks that look at them.
  std::unique_ptr<LineWriter> out;
  std::unique_ptr<BrowserHost> browser;
  // Fits the web view to the window's client area (WM_SIZE); none for the stdio page.
  std::function<void()> fit_page;
  std::unique_ptr<WebPolicy> policy;
  std::unique_ptr<MainWindow> main_window;
  // The mini-map and the in-game view over the game, and the keys the watcher reads.
  std::unique_ptr<Win32OverlayDesktop> overlay;
  std::unique_ptr<Win32GameViewWindow> game_view_window;
  std::unique_ptr<InGame> in_game;
  Win32KeyState keys;
  Win32MainWindow window;
};

// The mini-map's web view. The window needs its page host at once and WebView2 makes web views
// asynchronously, so the window gets a stand-in that takes the web view when it arrives. With the
// stdio page there is no web view for the mini-map (the stdio page is the main page only): its
// window holds a page host that shows nothing, while the window, its place and shape are real.
OverlayBrowsers mini_map_browsers(WindowedProgram& program) {
  if (program.stdio_page) return {};
  const std::string data_folder = program.records->settings_file.data_folder;
  const std::shared_ptr<WindowThread> tasks = program.tasks;
  return OverlayBrowsers{
      [data_folder, tasks](HWND parent, std::string&) -> std::unique_ptr<BrowserHost> {
        auto stand_in = std::make_unique<DeferredBrowserHost>(
            [tasks](std::function<void()> task) { tasks->post(std::move(task)); });
        create_webview2(parent, WebView2Options{data_folder, true},
                        [arrive = stand_in->arrival()](std::unique_ptr<WebView2BrowserHost> view,
                                                       const std::string& error) {
                          if (view) {
                            view->fit_to_parent();
                          } else {
                            write_log("Mini-map web view failed: " + error);
                          }
                          arrive(std::move(view));
                        });
        return stand_in;
      },
      [](BrowserHost& browser) {
        BrowserHost* const view = static_cast<DeferredBrowserHost&>(browser).host();
        if (view != nullptr) static_cast<WebView2BrowserHost*>(view)->fit_to_parent();
      }};
}

// The mini-map, the in-game view and their hot keys, handed to the main window before it opens.
void attach_in_game(WindowedProgram& program) {
  AppContext& context = program.records->context;
  program.overlay = std::make_unique<Win32OverlayDesktop>(
      GetModuleHandleW(nullptr), program.window.handle(), mini_map_browsers(program));
  program.game_view_window = std::make_unique<Win32GameViewWindow>(program.window.handle());
  program.in_game =
      std::make_unique<InGame>(context, *program.overlay, program.window, *program.game_view_window,
                               program.browser.get(), program.policy.get());
  program.main_window->set_in_game(program.in_game.get());
  MainWindow& main_window = *program.main_window;
  program.overlay->set_events({[&main_window](std::int32_t id) { main_window.hot_key(id); },
                               [&main_window] { main_window.foreground_changed(); }});
}

// The placement saved last time, when it is usable; else the default size for the window's DPI,
// centred in the primary monitor's work area.
WindowRect main_window_placement(AppContext& context, const Win32MainWindow& window) {
  return choose_window_placement(saved_window_rect(context), monitor_rects(), primary_work_area(),
                                 window.dpi());
}

// Called once, on the window thread from its message loop: with the page's host, or without one
// and a sentence saying why.
using PageHostMade = std::function<void(std::unique_ptr<BrowserHost> host, std::string error)>;

// ---- The web view: the one place where the page's host is made ----
// With --stdio-page the page is the process's standard input and output. Otherwise it is the
// WebView2 web view, created asynchronously inside the main window, which then also fits it to
// the window on every WM_SIZE through `program.fit_page`.
void create_page_host(WindowedProgram& program, PageHostMade done) {
  if (!program.stdio_page) {
    create_webview2(
        program.window.handle(), WebView2Options{program.records->settings_file.data_folder, false},
        [&program, done](std::unique_ptr<WebView2BrowserHost> view, const std::string& error) {
          if (view) {
            WebView2BrowserHost* const shown = view.get();
            program.fit_page = [shown] { shown->fit_to_parent(); };
          }
          done(std::move(view), error);
        });
    return;
  }
  program.out = std::make_unique<LineWriter>(stdout);
  auto host = std::make_shared<std::unique_ptr<BrowserHost>>(
      std::make_unique<StdioBrowserHost>(program.tasks, *program.out));
  // As a web view's creation reports: later, from the loop. (A task must be copyable.)
  program.tasks->post([done = std::move(done), host] { done(std::move(*host), ""); });
}

// With the page's host there: its policy, the window's handler, the page's functions, the tray
// icon, the window on screen with the page loading, the tracker, and the answers to later copies.
void finish_start_up(WindowedProgram& program, SingleInstance& instance,
                     const WindowedStart& start) {
  AppState& state = program.state;
  AppContext& context = program.records->context;
  program.policy = std::make_unique<WebPolicy>(state, *program.browser, program.window,
                                               program.desktop, start_recovered_copy);
  program.main_window = std::make_unique<MainWindow>(program.exit_parts, program.window,
                                                     program.browser.get(), program.policy.get());
  program.exit_parts.main_window = &program.window;
  state.main_web_view = program.browser.get();
  attach_main_page(context, *program.browser, *program.policy);
  attach_in_game(program);

  program.desktop.add_tray_icon(
      GetModuleHandleW(nullptr), "Fernwalk", tray_menu(),
      [&program](std::uint32_t command) { program.main_window->handle_tray_command(command); });
  if (start.minimized) program.window.show_minimized_start();
  program.main_window->open(!start.minimized);
  // The web view takes the client area of the window as it is shown.
  if (program.fit_page) program.fit_page();

  program.tracker = std::thread([&context] { tracker_loop(context); });
  program.push_to_talk = std::thread(
      [&state, &context, &keys = program.keys] { ptt_loop(state, context.settings, keys); });
  serve_later_copies(instance, state);
  if (start.stdio_page) {
    auto* page = static_cast<StdioBrowserHost*>(program.browser.get());
    start_line_reader(
        standard_input(), program.tasks, [page](std::string line) { page->serve_line(line); },
        [&program] { exit_app(program.exit_parts, true, false); });
  }
}

}  // namespace

int run_windowed(std::vector<std::string> args, const WindowedStart& start) {
  // Binary standard streams for the stdio page (its lines end in LF, as on Linux).
  std::unique_ptr<HeadlessStandardStreams> streams;
  if (start.stdio_page) streams = std::make_unique<HeadlessStandardStreams>();

  AppState& state = app_state();
  Win32SingleInstance instance;
  const auto running = std::make_shared<std::atomic<WindowedProgram*>>(nullptr);
  std::unique_ptr<AppRecords> records = start_up(
      state, system_start_options(std::move(args)),
      ProgramHooks(
          [running](const std::string& folder) { running->load()->desktop.open_folder(folder); },
          [running] { running->load()->start_update_worker(); }),
      &instance);
  if (!records) return 0;  // another copy runs and was asked to show itself, or did not make way

  // A companion beside a game: below the user's other programs.
  SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // The browser environment of the web view.
  const std::string web_folder = web_data_folder(records->settings_file);
  SetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", utf8_to_wstring(web_folder).c_str());
  wait_for_browser_lock_file(web_folder);
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--disk-cache-size=4194304");
  remove_old_browser_profiles();

  const HINSTANCE module = GetModuleHandleW(nullptr);
  auto* program = new WindowedProgram(module, std::move(records), start.stdio_page);
  running->store(program);
  AppContext& context = program->records->context;
  if (!program->window.created()) {
    write_log("The main window could not be created");
    return 1;
  }
  program->window.move_to(main_window_placement(context, program->window));
  state.main_window = &program->window;

  // The rest of the start-up follows once the web view exists.
  int exit_code = 0;
  create_page_host(*program, [program, &instance, &exit_code, start](
                                 std::unique_ptr<BrowserHost> host, std::string error) {
    if (!host) {
      write_log("WebView2 failed: " + error);
      if (ask_yes_no(webview2_needed)) shell_open(nullptr, webview2_download);
      exit_code = 1;
      program->desktop.quit_message_loop();
      return;
    }
    program->browser = std::move(host);
    finish_start_up(*program, instance, start);
  });
  program->desktop.run_message_loop();
  if (exit_code != 0) return exit_code;
  // The loop ends only through exit_app; should it ever end otherwise, exit properly all the same.
  exit_app(program->exit_parts, true, false);
  CoUninitialize();
  return 0;
}

}  // namespace fernwalk
