/*
 * Pins the exact script text built for the page, where each call is guarded with && so that it
 * does nothing while the page has not defined its receiver.
 */
#include "platform/page_script.h"

#include <gtest/gtest.h>

namespace fernwalk {
namespace {

TEST(PageEnvelope, JoinsMessagesWithCommas) {
  EXPECT_EQ(
      page_envelope({R"({"t":"pos","pos":null})", R"({"t":"trail","segments":[]})"}),
      R"(window.__fernHost&&window.__fernHost.receive([{"t":"pos","pos":null},{"t":"trail","segments":[]}]);)");
  // A single message is still wrapped in an array.
  EXPECT_EQ(page_envelope({"{}"}), "window.__fernHost&&window.__fernHost.receive([{}]);");
}

TEST(PushToTalkScript, CallsThePageFunctionWhenItExists) {
  EXPECT_EQ(push_to_talk_script(true), "window.fernPushToTalk&&window.fernPushToTalk(true);");
  EXPECT_EQ(push_to_talk_script(false), "window.fernPushToTalk&&window.fernPushToTalk(false);");
}

}  // namespace
}  // namespace fernwalk
