#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/app_fixture.h"

namespace fernwalk {
namespace {

class MainWindow : public testing::AppFixture {
 protected:
  // What a message made the window do.
  std::vector<std::string> handle(std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t expected_answer = 0) {
    std::vector<std::string> done;
    MainWindowActions actions{
        context,
        [&](bool interactive, bool quiet) {
          done.push_back(std::string("exit ") + (interactive ? "interactive" : "-") +
                         (quiet ? " quiet" : ""));
        },
        [&] { done.push_back("hide"); }, [&] { done.push_back("show"); }};
    EXPECT_EQ(handle_app_message(actions, message, wparam), expected_answer);
    return done;
  }
};

using Done = std::vector<std::string>;
using Posts = std::vector<testing::FakeDesktopWindow::Post>;

TEST_F(MainWindow, ExitsOrStepsAsideAsAsked) {
  EXPECT_EQ(handle(WM_EXIT_APP, 0), (Done{"exit interactive"}));
  EXPECT_EQ(handle(WM_STEP_ASIDE, 0), (Done{"exit - quiet"}));
  EXPECT_EQ(handle(WM_SHOW_MAIN, 0), (Done{"show"}));
  for (const std::uint32_t ignored : {WM_TRAY, WM_OVERLAY_REFRESH, WM_OVERLAY_TOGGLE, WM_GAME_VIEW,
                                      app_message_base + 99}) {
    EXPECT_EQ(handle(ignored, 1), Done{}) << ignored;
  }
  EXPECT_TRUE(window.posts().empty());
}

TEST_F(MainWindow, CloseHidesToTheTrayOnlyWhenTheUserChoseThat) {
  EXPECT_EQ(handle(WM_CLOSE_REQUEST, 0), (Done{"exit interactive"}));
  settings.CloseToTray = true;
  EXPECT_EQ(handle(WM_CLOSE_REQUEST, 0), (Done{"hide"}));
}

TEST_F(MainWindow, MakesWayOnlyForANewerCopy) {
  EXPECT_EQ(handle(WM_NEWER_COPY, static_cast<std::uintptr_t>(version_code)), Done{});
  EXPECT_EQ(handle(WM_NEWER_COPY, 300), Done{});
  EXPECT_TRUE(window.posts().empty());
  EXPECT_EQ(log_lines(), "");

  EXPECT_EQ(handle(WM_NEWER_COPY, static_cast<std::uintptr_t>(version_code) + 1, 1), Done{});
  EXPECT_EQ(window.posts(), (Posts{{WM_STEP_ASIDE, 0}}));
  EXPECT_NE(log_lines().find(" A newer copy was started; stepping aside\r\n"), std::string::npos);
}

}  // namespace
}  // namespace fernwalk
