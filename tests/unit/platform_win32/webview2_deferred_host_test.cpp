// The stand-in a web view is used through until the real one arrives: a failure reaches whoever
// listens, whether it comes before or after they started listening.
#include "platform/win32/webview2_deferred_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fernwalk {
namespace {

struct FailureEvents : WebViewEvents {
  std::vector<std::string> failures;
  bool navigation_starting(const NavigationStart&) override { return true; }
  void new_window_requested(const std::string&) override {}
  void content_loading() override {}
  void navigation_completed(const NavigationEnd&) override {}
  PermissionState permission_requested(const std::string&, PermissionKind) override {
    return PermissionState::deny;
  }
  void process_failed(std::int32_t) override {}
  void web_view_failed(const std::string& reason) override { failures.push_back(reason); }
};

TEST(DeferredBrowserHost, AFailureReachesTheEventsWhetherItCameBeforeOrAfterThey) {
  for (const bool fails_first : {true, false}) {
    std::vector<std::function<void()>> tasks;
    FailureEvents events;
    auto deferred = std::make_unique<DeferredBrowserHost>(
        [&tasks](std::function<void()> task) { tasks.push_back(std::move(task)); });
    const DeferredBrowserHost::Arrival arrival = deferred->arrival();
    if (fails_first) arrival(nullptr, "no window for its tasks");
    deferred->set_events(events);
    if (!fails_first) arrival(nullptr, "no window for its tasks");
    // Told on the window thread's next turn when it failed before, never in the middle of the
    // caller's set-up.
    EXPECT_EQ(events.failures.empty(), fails_first) << fails_first;
    for (auto& task : tasks) task();
    EXPECT_EQ(events.failures, std::vector<std::string>{"no window for its tasks"}) << fails_first;
  }
}

TEST(DeferredBrowserHost, AFailureToldLaterIsDroppedWhenTheStandInWentMeanwhile) {
  std::vector<std::function<void()>> tasks;
  FailureEvents events;
  auto deferred = std::make_unique<DeferredBrowserHost>(
      [&tasks](std::function<void()> task) { tasks.push_back(std::move(task)); });
  deferred->arrival()(nullptr, "no window for its tasks");
  deferred->set_events(events);
  deferred.reset();
  for (auto& task : tasks) task();
  EXPECT_TRUE(events.failures.empty());
}

}  // namespace
}  // namespace fernwalk
