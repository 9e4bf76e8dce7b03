// The program's records for one test or one fuzz input: a real game configuration in a temporary
// folder, a fresh AppState, a main page and a mini-map page at the companion site, a main window
// that records what is posted to it, and the outside world's seams replaced by recorders.
#pragma once

#include <string>
#include <vector>

#include "bridge/app_context.h"
#include "bridge/app_state.h"
#include "foundation/diagnostic_log.h"
#include "foundation/json.h"
#include "foundation/program_info.h"
#include "foundation/settings.h"
#include "gameconfig/ini_manager.h"
#include "support/fake_desktop.h"
#include "support/fake_webhost.h"
#include "support/game_config_folder.h"
#include "tracking/session.h"

namespace fernwalk::testing {

class TestApp {
 public:
  TestApp()
      : file(make_settings_file(game.temp / "data")),
        ini(game.context, settings, file, state.state_lock),
        context{state,
                file,
                settings,
                session,
                ini,
                game.temp / "logs/TheIsle.log",
                [this](const std::string& folder) { opened.push_back(folder); },
                [this] { ++workers_started; }} {
    page.set_source_url(std::string(site_base_url) + "app/");
    minimap.set_source_url(std::string(site_base_url) + "app/minimap.html");
    state.windows.main_web_view = &page;
    state.windows.minimap_web_view = &minimap;
    state.windows.main_window = &window;
    context.process_names = [this] { return processes; };
    set_log_path(game.temp / "helper.log");
  }
  ~TestApp() { set_log_path(""); }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  std::string log_lines() const { return GameConfigFolder::read(game.temp / "helper.log"); }
  JsonValue saved_settings() const {
    JsonValue root;
    parse_json(GameConfigFolder::read(file.settings_path), root);
    return root;
  }

  GameConfigFolder game;
  SettingsFile file;
  Settings settings;
  Session session;
  AppState state;
  IniManager ini;
  AppContext context;
  FakeWebHost page;
  FakeWebHost minimap;
  FakeDesktopWindow window;
  std::vector<std::string> processes;  // what the process list shows
  std::vector<std::string> opened;     // folders handed to the shell
  int workers_started = 0;
};

}  // namespace fernwalk::testing
