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
#include "bridge/app_state.h"
#include "foundation/diagnostic_log.h"
#include "foundation/settings.h"
#include "foundation/standard_input.h"
#include "foundation/utf16.h"
#include "foundation/window_messages.h"
#include "overlay/in_game.h"
#include "overlay/push_to_talk.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/stdio_browser_host.h"
#include "platform/headless/window_thread.h"
#include "platform/win32/webview2_deferred_host.h"
#include "platform/win32/webview2_environment.h"
#include "platform/win32/webview2_host.h"
#include "platform/win32/win32_console_streams.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_game_view_window.h"
#include "platform/win32/win32_key_state.h"
#include "platform/win32/win32_overlay_desktop.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_window.h"
#include "shell/exit.h"
#include "shell/main_window.h"
#include "shell/program_run.h"
#include "shell/startup.h"
#include "shell/web_policy.h"
#include "shell/window_placement.h"
#include "update/run_update.h"
#include "update/system_update_context.h"

namespace fernwalk {
namespace {

constexpr char webview2_needed[] =
    "Fernwalk needs the Microsoft Edge WebView2 Runtime, which comes with Windows 11 and "
    "up-to-date Windows 10. Open Microsoft's download page now?";
constexpr char webview2_download[] = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr char webview2_failed[] = "Fernwalk could not open its window's web view: ";

// The placement saved last time, when it is usable; else the default size for the primary
// monitor's DPI, centred in its work area (where a window without a place of its own opens).
WindowRect main_window_placement(AppContext& context) {
  return choose_window_placement(saved_window_rect(context), monitor_rects(), primary_work_area(),
                                 primary_monitor_dpi());
}

// Everything the windowed program is made of. Like its window it lives until the process ends:
// threads that outlive the loop (the update worker, the exit watchdog, the input reader) may
// still reach it.
struct WindowedProgram : ProgramParts {
  WindowedProgram(HINSTANCE instance, std::unique_ptr<AppRecords> started, const WindowedStart& how)
      : records(std::move(started)),
        start(how),
        stdio_page(how.stdio_page),
        orderly_exit(records->context, {&tracker, &push_to_talk}, desktop,
                     [this] {
                       if (in_game) in_game->close_game_view(true);
                     }),
        window(instance, window_events(), main_window_placement(records->context)) {
    // The handler exists before the web view, which may take long to make: a later copy's
    // request shows the window, still without its page, meanwhile.
    main_window = std::make_unique<MainWindow>(orderly_exit, window, nullptr, nullptr);
    orderly_exit.main_window = &window;
    desktop.set_main_window(window.handle());
    tasks->set_wake([this] { window.wake_window_thread(); });
    desktop.set_on_quit([queue = tasks] { queue->quit(); });
  }

  // The window reports to the shell's handler once that exists (right after the window); what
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
      if (fit_page) fit_page();
      if (main_window) main_window->moved();
    };
    events.on_activation = [this](bool active) {
      if (main_window) main_window->activation_changed(active);
    };
    events.on_timer = [this](std::uint32_t id) {
      if (main_window) main_window->handle_timer(id);
    };
    events.on_session_may_end = [this] {
      if (main_window) main_window->session_may_end();
    };
    events.on_session_end = [this](bool ending) {
      if (!main_window) return;
      if (ending) {
        main_window->session_ending();
      } else {
        main_window->session_goes_on();
      }
    };
    events.on_taskbar_created = [this] { desktop.restore_tray_icon(); };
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

  DesktopWindow& desktop_window() override { return window; }
  void make_page(std::function<void(WebHost*, const std::string&)> made) override;
  // Installing the runtime mends only its absence: any other failure is shown as it is.
  void page_failed(const std::string& error) override {
    write_log("WebView2 failed: " + error);
    if (runtime_missing) {
      if (ask_yes_no(webview2_needed)) shell_open(nullptr, webview2_download);
    } else {
      desktop.show_message(webview2_failed + error);
    }
    desktop.quit_message_loop();
  }
  void attach_page(AppContext& context) override;
  void attach_in_game() override;
  void add_tray_icon() override {
    desktop.add_tray_icon(
        GetModuleHandleW(nullptr), "Fernwalk", tray_menu(),
        [this](std::uint32_t command) { main_window->handle_tray_command(command); });
  }
  void show_window() override {
    // A later copy may have asked for the window while the web view was being made: it stays as
    // the player brought it up, neither minimised again nor raised a second time.
    const bool shown_already = window.is_visible();
    if (start.minimized && !shown_already) window.show_minimized_start();
    main_window->open(!start.minimized && !shown_already);
    // The web view takes the client area of the window as it is shown.
    if (fit_page) fit_page();
  }
  void start_push_to_talk() override {
    push_to_talk = std::thread([this] { ptt_loop(state, records->settings, keys); });
  }
  void start_input() override {
    if (!stdio_page) return;
    auto* page = static_cast<StdioBrowserHost*>(browser.get());
    start_line_reader(
        standard_input(), tasks, [page](std::string line) { page->serve_line(line); },
        [this] { exit_app(orderly_exit, ExitKind::by_user); });
  }
  void run_loop() override { desktop.run_message_loop(); }
  ExitParts& exit_parts() override { return orderly_exit; }
  std::thread& tracker_thread() override { return tracker; }
  // Asked by the page's openFolder command, inside the web view's message event, where the
  // shell's folder window (which may run a message loop) must not open: after it.
  void open_folder(const std::string& folder) override {
    tasks->post([this, folder] { desktop.open_folder(folder); });
  }

  void start_update_worker() override {
    std::vector<std::string> arguments;
    if (stdio_page) arguments.push_back("--stdio-page");
    launch_update_worker(state, system_update_context(
                                    state, [this] { window.post_message(WM_STEP_ASIDE, 0); },
                                    arguments, stdio_page));
  }

  AppState& state = app_state();
  std::unique_ptr<AppRecords> records;
  WindowedStart start;
  bool stdio_page;
  // The window thread's tasks that do not come as window messages of their own (the stdio
  // page's lines and dispatched tasks); the window's loop runs them.
  std::shared_ptr<WindowThread> tasks = std::make_shared<WindowThread>();
  Win32Desktop desktop;
  std::thread tracker;
  std::thread push_to_talk;
  ExitParts orderly_exit;
  // Made once the web view exists; declared before the window, whose creation already reports
  // to the callbacks that look at them.
  std::unique_ptr<LineWriter> out;
  std::unique_ptr<BrowserHost> browser;
  // The main web view could not be made because no WebView2 Runtime is installed.
  bool runtime_missing = false;
  // Fits the web view to the window's client area and tells it where the window is (WM_SIZE,
  // WM_MOVE); none for the stdio page.
  std::function<void()> fit_page;
  std::unique_ptr<WebPolicy> policy;
  // Made right after the window, the page attached to it once the web view exists.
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
MinimapBrowsers minimap_browsers(WindowedProgram& program) {
  if (program.stdio_page) return {};
  const std::string data_folder = program.records->settings_file.data_folder;
  const std::shared_ptr<WindowThread> tasks = program.tasks;
  return MinimapBrowsers{
      [data_folder, tasks](HWND parent, std::string&) -> std::unique_ptr<BrowserHost> {
        auto stand_in = std::make_unique<DeferredBrowserHost>(
            [tasks](std::function<void()> task) { tasks->post(std::move(task)); });
        create_webview2(parent, WebView2Options{data_folder, true},
                        [arrive = stand_in->arrival()](std::unique_ptr<WebView2BrowserHost> view,
                                                       const WebView2Failure& failure) {
                          if (view) view->fit_to_parent();
                          arrive(std::move(view), failure.text);
                        });
        return stand_in;
      },
      [](BrowserHost& browser) {
        BrowserHost* const view = static_cast<DeferredBrowserHost&>(browser).host();
        if (view != nullptr) static_cast<WebView2BrowserHost*>(view)->fit_to_parent();
      }};
}

// The mini-map, the in-game view and their hot keys.
void WindowedProgram::attach_in_game() {
  overlay = std::make_unique<Win32OverlayDesktop>(GetModuleHandleW(nullptr), window.handle(),
                                                  minimap_browsers(*this));
  game_view_window = std::make_unique<Win32GameViewWindow>(window.handle());
  in_game = std::make_unique<InGame>(records->context, *overlay, window, *game_view_window,
                                     browser.get(), policy.get());
  main_window->set_in_game(in_game.get());
  overlay->set_events({[this](std::int32_t id) { main_window->hot_key(id); },
                       [this] { main_window->foreground_changed(); }});
}

// ---- The web view: the one place where the page's host is made ----
// With --stdio-page the page is the process's standard input and output. Otherwise it is the
// WebView2 web view, created asynchronously inside the main window, which then also fits it to
// the window on every WM_SIZE through `fit_page`. Either way `made` is called from the loop.
void WindowedProgram::make_page(std::function<void(WebHost*, const std::string&)> made) {
  const auto take = [this, made](std::unique_ptr<BrowserHost> host, const std::string& error) {
    // A companion beside a game: below the user's other programs, the game first. Only once the
    // web view's browser runs: the runtime starts its processes from this one, and a process
    // below normal hands that class down to each, so the page would stutter while the game runs.
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
    browser = std::move(host);
    made(browser.get(), error);
  };
  if (!stdio_page) {
    create_webview2(
        window.handle(), WebView2Options{records->settings_file.data_folder, false},
        [this, take](std::unique_ptr<WebView2BrowserHost> view, const WebView2Failure& failure) {
          if (view) {
            WebView2BrowserHost* const shown = view.get();
            fit_page = [shown] { shown->fit_to_parent(); };
          }
          runtime_missing = failure.runtime_missing;
          take(std::move(view), failure.text);
        });
    return;
  }
  out = std::make_unique<LineWriter>(stdout);
  auto host = std::make_shared<std::unique_ptr<BrowserHost>>(
      std::make_unique<StdioBrowserHost>(tasks, *out));
  // As a web view's creation reports: later, from the loop. (A task must be copyable.)
  tasks->post([take, host] { take(std::move(*host), ""); });
}

// With the page's host there: its policy, given to the window's handler with the host, and the
// page's events and functions.
void WindowedProgram::attach_page(AppContext& context) {
  policy = std::make_unique<WebPolicy>(state, *browser, window, desktop, start_recovered_copy);
  main_window->attach_page(browser.get(), policy.get());
  attach_main_page(context, *browser, *policy);
}

}  // namespace

int run_windowed(std::vector<std::string> args, const WindowedStart& start) {
  // Binary standard streams for the stdio page (its lines end in LF, as on Linux).
  std::unique_ptr<HeadlessStandardStreams> streams;
  if (start.stdio_page) streams = std::make_unique<HeadlessStandardStreams>();

  Win32SingleInstance instance;
  ProgramRun run;
  run.options = system_start_options(std::move(args));
  run.instance = &instance;
  bool com_started = false;
  run.make_parts = [start, &com_started](std::unique_ptr<AppRecords> records) -> ProgramParts* {
    // The web views need a single-threaded apartment on the window thread; a thread already in
    // another one cannot host them.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
      write_log("COM cannot be started for the window (" + webview2_error_text(com) + ")");
      return nullptr;
    }
    com_started = true;

    // The browser environment of the web view.
    const std::string web_folder = web_data_folder(records->settings_file);
    SetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", utf8_to_wstring(web_folder).c_str());
    wait_for_browser_lock_file(web_folder);
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--disk-cache-size=4194304");
    remove_old_browser_profiles();

    auto* program = new WindowedProgram(GetModuleHandleW(nullptr), std::move(records), start);
    if (!program->window.created()) {
      write_log("The main window could not be created");
      return nullptr;
    }
    return program;
  };
  const int exit_code = run_program(app_state(), std::move(run));
  if (com_started) CoUninitialize();
  return exit_code;
}

}  // namespace fernwalk
