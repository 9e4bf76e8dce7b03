/*
 * Checks how messages travel from any part of the program to the two web views. A post first looks
 * at the state and either drops the batch or dispatches a task to the web host; the task looks
 * again before it evaluates the script. FakeWebHost holds the tasks until run_pending, which plays
 * the window thread, so a test can change the state between the two looks. Status messages use the
 * same path with fewer conditions, since they must also reach a page that has not said hello.
 */
#include "bridge/page_push.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/app_state.h"
#include "support/fake_webhost.h"

namespace fernwalk {
namespace {

// post_to_page against a fake web host and a state of the test's own, ready to receive.
struct PageFixture {
  // The state points at the host inside the same object, so a copied fixture would go on posting
  // to the host of the one it was copied from.
  PageFixture() {
    state.page.page_ready = true;
    state.windows.main_web_view = &host;
  }
  AppState state;
  testing::FakeWebHost host;
};

// The script below is the exact envelope of this batch, so the two have to be changed together.
const std::vector<std::string> sample_batch{R"({"t":"pos","pos":null})", R"({"t":"x"})"};
const std::string script =
    R"(window.__fernHost&&window.__fernHost.receive([{"t":"pos","pos":null},{"t":"x"}]);)";

TEST(PostToPage, EvaluatesTheEnvelopeOnTheWindowThread) {
  PageFixture page;
  {
    const std::vector<std::string> temporary = sample_batch;
    post_to_page(page.state, temporary);
  }                                          // the task owns its own copy
  EXPECT_TRUE(page.host.scripts().empty());  // nothing runs before the window thread gets to it
  // Two messages in one batch make one task and one script, not one of each per message.
  EXPECT_EQ(page.host.run_pending(), 1u);
  EXPECT_EQ(page.host.scripts(), std::vector<std::string>{script});
}

// Each row spoils one condition of a fixture that could otherwise receive. The pending count must
// be 0: an empty script list alone would also fit a task that was dispatched and then gave up.
TEST(PostToPage, NothingIsDispatchedWhenItCannotArrive) {
  const struct {
    const char* what;
    std::function<void(AppState&)> before;
    std::vector<std::string> batch;
  } cases[] = {
      {"empty batch", [](AppState&) {}, {}},
      {"page not ready", [](AppState& s) { s.page.page_ready = false; }, sample_batch},
      {"exiting", [](AppState& s) { s.exiting = true; }, sample_batch},
      {"no web view", [](AppState& s) { s.windows.main_web_view = nullptr; }, sample_batch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageFixture page;
    c.before(page.state);
    post_to_page(page.state, c.batch);
    EXPECT_EQ(page.host.pending_count(), 0u);
    EXPECT_TRUE(page.host.scripts().empty());
  }
}

// Here the first look passes and the second must stop the batch, so the task runs, as the returned
// 1 shows, but evaluates nothing. In the last row the fake host still exists and would record a
// script, so the task has to read the pointer from the state again and not rely on the one it was
// dispatched through.
TEST(PostToPage, DroppedWhenThingsChangeBeforeTheTaskRuns) {
  const struct {
    const char* what;
    std::function<void(AppState&)> meanwhile;
  } cases[] = {
      {"offline page shown", [](AppState& s) { s.page.offline_shown = true; }},
      {"exit began", [](AppState& s) { s.exiting = true; }},
      {"web view gone", [](AppState& s) { s.windows.main_web_view = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageFixture page;
    post_to_page(page.state, sample_batch);
    ASSERT_EQ(page.host.pending_count(), 1u);
    c.meanwhile(page.state);
    EXPECT_EQ(page.host.run_pending(), 1u);
    EXPECT_TRUE(page.host.scripts().empty());
  }
}

// A batch posted while the offline page is up is still dispatched. Refusing it at once would lose
// messages for a page that is back before the task runs.
TEST(PostToPage, OfflineOnlyMattersWhenTheTaskRuns) {
  PageFixture page;
  page.state.page.offline_shown = true;
  post_to_page(page.state, sample_batch);
  page.state.page.offline_shown = false;  // the page was loaded again in the meantime
  page.host.run_pending();
  EXPECT_EQ(page.host.scripts(), std::vector<std::string>{script});
}

TEST(PostToMinimap, OnlyWhenTheMiniMapIsShownAndReady) {
  const std::vector<std::string> batch = {R"({"t":"a"})", R"({"t":"b"})"};
  struct Case {
    bool ready;
    bool shown;
    bool exiting;
    bool web_view;
    bool sent;
  };
  // The first row meets all conditions, and each later row changes exactly one of them, so a
  // failing row names the condition that is no longer checked.
  const Case cases[] = {
      {true, true, false, true, true},   {false, true, false, true, false},
      {true, false, false, true, false}, {true, true, true, true, false},
      {true, true, false, false, false},
  };
  for (const Case& c : cases) {
    testing::FakeWebHost host;
    AppState fresh;
    fresh.minimap.minimap_ready = c.ready;
    fresh.minimap.minimap_shown = c.shown;
    fresh.exiting = c.exiting;
    fresh.windows.minimap_web_view = c.web_view ? &host : nullptr;
    post_to_minimap(fresh, batch);
    post_to_minimap(fresh, {});  // an empty batch never goes out
    // Nothing is kept for later: what is not dispatched now is gone.
    EXPECT_EQ(host.pending_count(), c.sent ? 1u : 0u);
    // Run for the refused rows too, where it finds no task and the script list must stay empty.
    host.run_pending();
    const std::vector<std::string> expected = {
        R"(window.__fernHost&&window.__fernHost.receive([{"t":"a"},{"t":"b"}]);)"};
    EXPECT_EQ(host.scripts(), c.sent ? expected : std::vector<std::string>{})
        << c.ready << c.shown << c.exiting << c.web_view;
  }
}

// Two posts stay two tasks, they are not merged. Both must notice the exit when they run, and
// neither may end up in the main page's web view instead.
TEST(PostToMinimap, APushQueuedBeforeTheExitIsNotEvaluated) {
  AppState state;
  testing::FakeWebHost minimap;
  testing::FakeWebHost page;
  state.windows.main_web_view = &page;
  state.windows.minimap_web_view = &minimap;
  state.minimap.minimap_ready = true;
  state.minimap.minimap_shown = true;
  post_to_minimap(state, {R"({"t":"pos","pos":null})"});
  post_to_minimap(state, {R"({"t":"pos","pos":null})"});
  ASSERT_EQ(minimap.pending_count(), 2u);
  state.exiting = true;
  minimap.run_pending();
  EXPECT_TRUE(minimap.scripts().empty());
  EXPECT_TRUE(page.scripts().empty());
}

// Not ready and offline shown would each stop post_to_page, yet the status gets through. The
// single message is still wrapped in an array, because the page's receive function takes a list.
TEST(PostStatusToPage, IsEvaluatedOnTheWindowThreadEvenBeforeThePageSaidHello) {
  AppState app;
  testing::FakeWebHost host;
  app.windows.main_web_view = &host;
  app.page.page_ready = false;
  app.page.offline_shown = true;

  post_status_to_page(app, R"({"t":"update","state":"checking"})");
  EXPECT_TRUE(host.scripts().empty());  // nothing runs outside the window thread
  EXPECT_EQ(host.run_pending(), 1u);
  EXPECT_EQ(
      host.scripts(),
      std::vector<std::string>{
          R"(window.__fernHost&&window.__fernHost.receive([{"t":"update","state":"checking"}]);)"});
}

TEST(PostStatusToPage, IsDroppedWhenExitingOrTheWebViewIsGoneByTheTimeItRuns) {
  AppState app;
  testing::FakeWebHost host;
  app.windows.main_web_view = &host;

  post_status_to_page(app, "{}");
  app.exiting = true;
  host.run_pending();
  EXPECT_TRUE(host.scripts().empty());

  // A fresh state, because the first one is already exiting and would hide whether the missing web
  // view is noticed. The host is shared, which works since its queue was emptied above.
  AppState second;
  second.windows.main_web_view = &host;
  post_status_to_page(second, "{}");
  second.windows.main_web_view = nullptr;
  host.run_pending();
  EXPECT_TRUE(host.scripts().empty());

  post_status_to_page(second, "{}");  // no web view at all: nothing to hand it to
  EXPECT_EQ(host.pending_count(), 0u);
}
}  // namespace
}  // namespace fernwalk
