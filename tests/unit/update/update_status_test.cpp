#include "update/update_status.h"

#include <gtest/gtest.h>

#include "foundation/app_state.h"
#include "support/fake_webhost.h"

namespace fernwalk {
namespace {

const std::string checking_script =
    "window.__fernHost&&window.__fernHost.receive([{\"t\":\"update\",\"state\":\"checking\","
    "\"detail\":\"Checking the latest version\xE2\x80\xA6\"}]);";

TEST(UpdateStatus, BuildsTheMessageWithAStringDetail) {
  EXPECT_EQ(update_status_message("failed", ""), R"({"t":"update","state":"failed","detail":""})");
  EXPECT_EQ(update_status_message("failed", "the site answered 404"),
            R"({"t":"update","state":"failed","detail":"the site answered 404"})");
}

TEST(UpdateStatus, IsEvaluatedOnTheWindowThreadEvenBeforeThePageSaidHello) {
  AppState app;
  testing::FakeWebHost host;
  app.main_web_view = &host;
  app.page_ready = false;
  app.offline_shown = true;

  update_status(app, "checking", "Checking the latest version\u2026");
  EXPECT_TRUE(host.scripts().empty());  // nothing runs outside the window thread
  EXPECT_EQ(host.run_pending(), 1u);
  ASSERT_EQ(host.scripts().size(), 1u);
  EXPECT_EQ(host.scripts()[0], checking_script);
}

TEST(UpdateStatus, IsDroppedWhenExitingOrTheWebViewIsGoneByTheTimeItRuns) {
  AppState app;
  testing::FakeWebHost host;
  app.main_web_view = &host;

  update_status(app, "checking", "x");
  app.exiting = true;
  host.run_pending();
  EXPECT_TRUE(host.scripts().empty());

  AppState second;
  second.main_web_view = &host;
  update_status(second, "checking", "x");
  second.main_web_view = nullptr;
  host.run_pending();
  EXPECT_TRUE(host.scripts().empty());

  update_status(second, "checking", "x");  // no web view at all: nothing to hand it to
  EXPECT_EQ(host.pending_count(), 0u);
}

}  // namespace
}  // namespace fernwalk
