// Taking over from the copy that restarted this one, with real processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/diagnostic_log.h"
#include "shell/startup.h"
#include "support/program_hooks.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

TEST(StartUpTakeOver, WaitsForTheCopyItReplaces) {
  testing::TempFolder temp;
  StartOptions options;
  options.local_app_data = temp / "local";
  options.game_app_data = temp / "game";

  // A copy that is already gone: start-up simply goes on.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  options.args = {"fernwalk", "--recovered", std::to_string(gone)};
  AppState state;
  EXPECT_TRUE(start_up(state, options, testing::unused_program_hooks(), nullptr));
  EXPECT_TRUE(state.page.recovered_start.load());

  // One that is still there is waited for: once start-up goes on, it has ended.
  const pid_t running = fork();
  if (running == 0) {
    usleep(300 * 1000);
    _exit(0);
  }
  AppState next;
  options.args = {"fernwalk", "--updated", std::to_string(running)};
  EXPECT_TRUE(start_up(next, options, testing::unused_program_hooks(), nullptr));
  EXPECT_FALSE(next.page.recovered_start.load());
  EXPECT_EQ(waitpid(running, nullptr, WNOHANG), running);
  set_log_path("");
}

}  // namespace
}  // namespace fernwalk
