// What the main window does with the app messages that other threads, other copies and the page
// send it. One portable handler; each platform turns its native messages and events into calls
// of it and supplies the few window operations it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace fernwalk {

struct AppContext;

struct MainWindowActions {
  MainWindowActions(AppContext& context, std::function<void(bool interactive, bool quiet)> exit_app,
                    std::function<void()> hide_to_tray, std::function<void()> show_main_window)
      : context(context),
        exit_app(std::move(exit_app)),
        hide_to_tray(std::move(hide_to_tray)),
        show_main_window(std::move(show_main_window)) {}

  AppContext& context;
  // exit_app with its parts already bound.
  std::function<void(bool interactive, bool quiet)> exit_app;
  // The close request with "CloseToTray" set: hide to the tray (saving the placement, the tray
  // hint the first time).
  std::function<void()> hide_to_tray;
  std::function<void()> show_main_window;
};

// Handles WM_CLOSE_REQUEST and the app messages WM_TRAY ... WM_GAME_VIEW; returns what the message
// answers (1 from WM_NEWER_COPY when this copy steps aside, otherwise 0). Window thread only.
// The mini-map and in-game view messages are accepted and ignored until those windows exist.
std::intptr_t handle_app_message(MainWindowActions& window, std::uint32_t message,
                                 std::uintptr_t wparam);

}  // namespace fernwalk
