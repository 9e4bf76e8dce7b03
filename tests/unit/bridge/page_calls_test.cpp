#include "bridge/page_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/page_scripts.h"
#include "support/recording_page.h"

namespace fernwalk {
namespace {

using Texts = std::vector<std::string>;

const std::string page_a = "0123456789abcdef0123456789abcdef";
const std::string page_b = "fedcba9876543210fedcba9876543210";

std::string call(const std::string& page, int id, const std::string& name,
                 const std::string& args) {
  return "fern-call " + page + " " + std::to_string(id) + " " + name + " " + args;
}

// Two pages of one web view: the old one keeps talking while the new one loads.
TEST(PageCalls, ServesOnlyTheDocumentOnShow) {
  testing::RecordingPage page(PageLanguage::script);
  PageCalls calls(page);
  ASSERT_EQ(page.receiver, &calls);
  std::vector<std::string> seen;
  calls.bind("fernHello", [&](std::string_view args) {
    seen.push_back("hello " + std::string(args));
    return std::string(R"({"t":"snapshot"})");
  });
  ASSERT_EQ(page.document_scripts, Texts{page_bind_script("fernHello", page.key())});
  const std::string doc = "fern-doc " + page.key() + " ";

  // Nothing is served before a document announces itself.
  EXPECT_EQ(page.send(call(page_a, 1, "fernHello", "[]")), Texts{});

  EXPECT_EQ(page.send(doc + page_a), Texts{});
  EXPECT_EQ(page.send(call(page_a, 1, "fernHello", "[1]")),
            Texts{page_reply_script(page_a, 1, R"({"t":"snapshot"})")});

  calls.document_replaced();                                           // B starts loading
  EXPECT_EQ(page.send(call(page_a, 2, "fernHello", "[2]")), Texts{});  // A's late call
  EXPECT_EQ(page.send(doc + page_b), Texts{});
  EXPECT_EQ(page.send(call(page_a, 3, "fernHello", "[3]")), Texts{});
  EXPECT_EQ(page.send(call(page_b, 1, "fernHello", "[4]")),
            Texts{page_reply_script(page_b, 1, R"({"t":"snapshot"})")});
  // A gone page cannot take over again by announcing itself once more.
  EXPECT_EQ(page.send(doc + page_a), Texts{});
  EXPECT_EQ(page.send(call(page_a, 4, "fernHello", "[5]")), Texts{});
  EXPECT_EQ(calls.current_document(), page_b);

  EXPECT_EQ(seen, (Texts{"hello [1]", "hello [4]"}));
  // Unknown functions and foreign messages get no reply.
  EXPECT_EQ(page.send(call(page_b, 2, "fernNothing", "[]")), Texts{});
  EXPECT_EQ(page.send("hello"), Texts{});
}

TEST(PageCalls, ALaterAnnouncementReplacesTheDocumentWithoutALoadReport) {
  testing::RecordingPage page(PageLanguage::script);
  PageCalls calls(page);
  calls.bind("f", [](std::string_view) { return std::string("1"); });
  page.send("fern-doc " + page.key() + " " + page_a);
  page.send("fern-doc " + page.key() + " " + page_b);
  EXPECT_EQ(page.send(call(page_a, 1, "f", "[]")), Texts{});
  EXPECT_EQ(page.send(call(page_b, 1, "f", "[]")), Texts{page_reply_script(page_b, 1, "1")});
}

// A burst of calls: each is answered once, in order, with its own id and reply.
TEST(PageCalls, ABurstIsAnsweredCallByCall) {
  testing::RecordingPage page(PageLanguage::script);
  PageCalls calls(page);
  calls.bind("echo", [](std::string_view args) { return std::string(args); });
  page.send("fern-doc " + page.key() + " " + page_a);
  Texts expected;
  Texts replies;
  for (int id = 1; id <= 1000; ++id) {
    const std::string args = "[" + std::to_string(id) + "]";
    expected.push_back(page_reply_script(page_a, static_cast<std::uint64_t>(id), args));
    for (std::string& reply : page.send(call(page_a, id, "echo", args))) replies.push_back(reply);
  }
  EXPECT_EQ(replies, expected);
}

// A frame inside the page posts through the same channel, but never learns the key: it cannot
// make its own document the one served.
TEST(PageCalls, AFrameWithoutTheKeyCannotTakeOver) {
  testing::RecordingPage page(PageLanguage::script);
  PageCalls calls(page);
  calls.bind("f", [](std::string_view) { return std::string("1"); });
  page.send("fern-doc " + page.key() + " " + page_a);
  EXPECT_EQ(page.send("fern-doc " + page_b + " " + page_b), Texts{});
  EXPECT_EQ(page.send("fern-doc " + page_b), Texts{});
  EXPECT_EQ(page.send(call(page_b, 1, "f", "[]")), Texts{});
  EXPECT_EQ(calls.current_document(), page_a);
  // Each program makes its own key.
  testing::RecordingPage other(PageLanguage::script);
  PageCalls other_calls(other);
  other_calls.bind("f", [](std::string_view) { return std::string("1"); });
  EXPECT_NE(other.key(), page.key());
}

// The stdio peer is one page that stays: a line is a call, the reply a line.
TEST(PageCalls, ServesTheStdioPeerInLines) {
  testing::RecordingPage page(PageLanguage::json_lines);
  PageCalls calls(page);
  calls.bind("fernHello",
             [](std::string_view args) { return "{\"got\":" + std::string(args) + "}"; });
  EXPECT_TRUE(page.document_scripts.empty());
  EXPECT_EQ(page.send(R"({"id":7,"fn":"fernHello","args":[1,"x"]})"),
            Texts{R"({"id":7,"result":{"got":[1,"x"]}})"});
  EXPECT_EQ(page.send(R"({"id":8,"fn":"fernNothing","args":[]})"),
            Texts{R"({"error":"bad request line"})"});
  EXPECT_EQ(page.send("not json"), Texts{R"({"error":"bad request line"})"});
}

// A function that fails still answers its caller, in either language, and the program goes on.
TEST(PageCalls, AFailedFunctionAnswersWithAnError) {
  const auto boom = [](std::string_view) -> std::string { throw std::runtime_error("boom"); };

  testing::RecordingPage view(PageLanguage::script);
  PageCalls view_calls(view);
  view_calls.bind("fernBoom", boom);
  view.send("fern-doc " + view.key() + " " + page_a);
  EXPECT_EQ(view.send(call(page_a, 3, "fernBoom", "[]")),
            Texts{page_reply_script(page_a, 3, page_call_failed_reply)});

  testing::RecordingPage peer(PageLanguage::json_lines);
  PageCalls peer_calls(peer);
  peer_calls.bind("fernBoom", boom);
  EXPECT_EQ(peer.send(R"({"id":1,"fn":"fernBoom","args":[]})"),
            Texts{std::string(R"({"id":1,"result":)") + page_call_failed_reply + "}"});
}

TEST(PageCalls, SendsMessagesInThePagesLanguage) {
  testing::RecordingPage view(PageLanguage::script);
  send_messages(view, {"{}", R"({"t":"x"})"});
  send_push_to_talk(view, true);
  EXPECT_EQ(view.posted, (Texts{page_envelope({"{}", R"({"t":"x"})"}), push_to_talk_script(true)}));

  testing::RecordingPage peer(PageLanguage::json_lines);
  send_messages(peer, {"{}", R"({"t":"x"})"});
  send_push_to_talk(peer, false);
  EXPECT_EQ(peer.posted, (Texts{R"({"push":[{},{"t":"x"}]})", R"({"ptt":false})"}));
}

}  // namespace
}  // namespace fernwalk
