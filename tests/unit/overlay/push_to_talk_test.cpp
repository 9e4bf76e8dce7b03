/*
 * Steps the key watcher by hand, with a fake keyboard, window and page in place of the real ones.
 * Each cycle reads the watched keys, reacts only to a change since the cycle before, and returns
 * how long to wait until the next. Push-to-talk changes go to the page as scripts, mini-map key
 * presses to the main window as posted messages. The last test runs the whole loop, with a sleep
 * function that also ends it.
 */
#include "foundation/window_messages.h"
#include "overlay/push_to_talk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/app_state.h"
#include "foundation/settings.h"
#include "bridge/page_scripts.h"
#include "support/fake_desktop.h"
#include "support/fake_overlay_desktop.h"
#include "support/fake_webhost.h"

namespace fernwalk {
namespace {

using Scripts = std::vector<std::string>;

// No test sets the push-to-talk key, so this has to equal the key a fresh state holds.
constexpr std::int32_t extra_mouse_button = 5;
constexpr std::int32_t minimap_key = 0x4E;  // N

class PushToTalkTest : public ::testing::Test {
 protected:
  PushToTalkTest() {
    state.windows.main_window = &window;
    state.windows.main_web_view = &page;
  }

  // One cycle, with the page's tasks run as the window thread would; the period it asked for.
  std::uint32_t cycle() {
    // The watcher only queues its scripts; without running them here the page would record
    // nothing.
    const std::uint32_t period = watcher.cycle(state, settings, keys);
    page.run_pending();
    return period;
  }
  std::size_t toggles() const { return window.posts().size(); }

  AppState state;
  Settings settings;
  testing::FakeKeyState keys;
  testing::FakeDesktopWindow window;
  testing::FakeWebHost page;
  PushToTalkWatcher watcher;
};

TEST_F(PushToTalkTest, AHeldKeyIsSaidOnceDownAndOnceUp) {
  state.push_to_talk.ptt_enabled = true;
  EXPECT_EQ(cycle(), ptt_period_ms);
  keys.down = {extra_mouse_button};
  for (int i = 0; i < 50; ++i) EXPECT_EQ(cycle(), ptt_period_ms);
  keys.down.clear();
  for (int i = 0; i < 5; ++i) cycle();
  EXPECT_EQ(page.scripts(), (Scripts{push_to_talk_script(true), push_to_talk_script(false)}));
  EXPECT_EQ(keys.polled, (std::set<std::int32_t>{extra_mouse_button}));
}

TEST_F(PushToTalkTest, SwitchingOffWhileHeldSaysUpOnce) {
  state.push_to_talk.ptt_enabled = true;
  keys.down = {extra_mouse_button};
  cycle();
  // The key stays down in the fake, so the release must come from the switch itself; otherwise the
  // page would go on believing the key is held.
  state.push_to_talk.ptt_enabled = false;
  EXPECT_EQ(cycle(), idle_period_ms);
  cycle();
  EXPECT_EQ(page.scripts(), (Scripts{push_to_talk_script(true), push_to_talk_script(false)}));
}

TEST_F(PushToTalkTest, AHeldMinimapKeyTogglesOnce) {
  settings.OverlayEnabled = true;
  settings.OverlayKey = minimap_key;
  EXPECT_EQ(cycle(), minimap_key_period_ms);
  keys.down = {minimap_key};
  for (int i = 0; i < 100; ++i) cycle();  // three seconds
  EXPECT_EQ(toggles(), 1u);
  keys.down.clear();
  cycle();
  // A second toggle needs a release seen by a cycle in between, then a new press.
  keys.down = {minimap_key};
  cycle();
  EXPECT_EQ(window.posts(), (std::vector<testing::FakeDesktopWindow::Post>{
                                {WM_MINIMAP_TOGGLE, 0}, {WM_MINIMAP_TOGGLE, 0}}));
  // Both watched at once: the faster period wins, and both keys are read.
  state.push_to_talk.ptt_enabled = true;
  EXPECT_EQ(cycle(), ptt_period_ms);
  EXPECT_EQ(keys.polled, (std::set<std::int32_t>{minimap_key, extra_mouse_button}));
  EXPECT_TRUE(page.scripts().empty());
}

TEST_F(PushToTalkTest, NothingIsReadWhenNothingIsWatched) {
  struct Case {
    const char* name;
    bool minimap_enabled;
    std::int32_t minimap_key;
  };
  const Case cases[] = {{"no mini-map key", true, 0}, {"mini-map off", false, minimap_key}};
  for (const Case& c : cases) {
    settings.OverlayEnabled = c.minimap_enabled;
    settings.OverlayKey = c.minimap_key;
    // Key 0 is down as well, so the first row shows that 0 stands for no key and is not even
    // polled.
    keys.down = {0, minimap_key, extra_mouse_button};
    keys.polled.clear();
    EXPECT_EQ(cycle(), idle_period_ms) << c.name;
    EXPECT_TRUE(keys.polled.empty()) << c.name;
  }
  EXPECT_EQ(toggles(), 0u);
  EXPECT_TRUE(page.scripts().empty());
}

TEST_F(PushToTalkTest, TheLoopEndsOnceExitingAndNothingReachesTheClosingPage) {
  state.push_to_talk.ptt_enabled = true;
  keys.down = {extra_mouse_button};
  std::vector<std::uint32_t> sleeps;
  ptt_loop(state, settings, keys, [&](std::uint32_t ms) {
    sleeps.push_back(ms);
    // Exiting begins during the third sleep, and no fourth follows, so the loop looks at the flag
    // after each sleep.
    if (sleeps.size() == 3) state.exiting = true;
  });
  EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{15, 15, 15}));
  // The push queued before the exit began finds the program exiting.
  page.run_pending();
  // The key was down from the first cycle, so a script was queued. Exiting is checked when the
  // script runs, not only when it is queued.
  EXPECT_TRUE(page.scripts().empty());
}

}  // namespace
}  // namespace fernwalk
