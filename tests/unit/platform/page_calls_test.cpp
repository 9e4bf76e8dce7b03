#include "platform/page_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwalk {
namespace {

const std::string page_a = "0123456789abcdef0123456789abcdef";
const std::string page_b = "fedcba9876543210fedcba9876543210";

std::string doc(const std::string& id) { return "fern-doc " + id; }
std::string call(const std::string& page, int id, const std::string& name,
                 const std::string& args) {
  return "fern-call " + page + " " + std::to_string(id) + " " + name + " " + args;
}

TEST(ParsePageMessage, ReadsAnnouncementsAndCalls) {
  const auto announced = parse_page_message(doc(page_a));
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->document, page_a);
  EXPECT_EQ(announced->id, 0u);

  // The arguments are the rest of the text, blanks included.
  const auto called = parse_page_message(call(page_b, 42, "fernCommand", R"(["a b",{"c":1}])"));
  ASSERT_TRUE(called);
  EXPECT_EQ(called->document, page_b);
  EXPECT_EQ(called->id, 42u);
  EXPECT_EQ(called->name, "fernCommand");
  EXPECT_EQ(called->arguments, R"(["a b",{"c":1}])");

  EXPECT_TRUE(parse_page_message(call(page_a, 1, "$_x9", "[]")));
  EXPECT_TRUE(parse_page_message("fern-call " + page_a + " 9007199254740991 f []"));
}

TEST(ParsePageMessage, RefusesAnythingElse) {
  const std::vector<std::string> refused = {
      "",
      "fern-doc",
      "fern-doc " + page_a.substr(1),               // short id
      "fern-doc " + page_a + "0",                   // long id
      "fern-doc 0123456789ABCDEF0123456789ABCDEF",  // upper case
      "fern-doc " + page_a + " ",                   // trailing blank
      "fern-call " + page_a + " 1 fernHello",       // no arguments
      "fern-call " + page_a + " 1 fernHello {}",    // arguments not an array
      "fern-call " + page_a + " 0 fernHello []",    // id 0 is an announcement
      "fern-call " + page_a + " 01 fernHello []",   // leading zero
      "fern-call " + page_a + " -1 fernHello []",
      "fern-call " + page_a + " 9007199254740992 f []",  // beyond JavaScript's exact integers
      "fern-call " + page_a + " 1 fern-Hello []",        // not an identifier
      "fern-call " + page_a + " 1 1st []",
      "fern-call " + page_a + " 1 window.x();// []",
      "fern-call  " + page_a + " 1 fernHello []",  // two blanks
      "fern-hello " + page_a,
      "{\"id\":1,\"fn\":\"fernHello\",\"args\":[]}",
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_page_message(text)) << text;
}

TEST(PageReplyScript, QuotesTheReplyForTheCallersDocument) {
  EXPECT_EQ(page_reply_script(page_a, 7, R"({"t":"x","s":"a\"b"})"),
            "window.__fernCalls&&window.__fernCalls.settle(\"" + page_a +
                R"(",7,"{\"t\":\"x\",\"s\":\"a\\\"b\"}");)");
  // Control characters and the JavaScript line separators cannot end the literal.
  EXPECT_EQ(page_reply_script(page_a, 1, "\n\x01\xe2\x80\xa8\xe2\x80\xa9\xe2\x82\xac"),
            "window.__fernCalls&&window.__fernCalls.settle(\"" + page_a +
                "\",1,\"\\u000a\\u0001\\u2028\\u2029\xe2\x82\xac\");");
  EXPECT_EQ(page_reply_script(page_a, 1, ""),
            "window.__fernCalls&&window.__fernCalls.settle(\"" + page_a + "\",1,\"null\");");
}

TEST(PageBindScript, NamesOnlyPlainIdentifiers) {
  const std::string script = page_bind_script("fernHello");
  EXPECT_NE(script.find("window.__fernCalls.define('fernHello')"), std::string::npos);
  EXPECT_EQ(page_bind_script("a');alert(1);('"), "");
  EXPECT_EQ(page_bind_script(""), "");
}

// Two pages of one web view: the old one keeps talking while the new one loads.
TEST(PageCalls, ServesOnlyTheDocumentOnShow) {
  PageCalls calls;
  std::vector<std::string> seen;
  calls.bind("fernHello", [&](std::string_view args) {
    seen.push_back("hello " + std::string(args));
    return std::string(R"({"t":"snapshot"})");
  });

  // Nothing is served before a document announces itself.
  EXPECT_EQ(calls.receive(call(page_a, 1, "fernHello", "[]")), "");

  EXPECT_EQ(calls.receive(doc(page_a)), "");
  EXPECT_EQ(calls.receive(call(page_a, 1, "fernHello", "[1]")),
            page_reply_script(page_a, 1, R"({"t":"snapshot"})"));

  calls.new_document();                                               // B starts loading
  EXPECT_EQ(calls.receive(call(page_a, 2, "fernHello", "[2]")), "");  // A's late call
  EXPECT_EQ(calls.receive(doc(page_b)), "");
  EXPECT_EQ(calls.receive(call(page_a, 3, "fernHello", "[3]")), "");
  EXPECT_EQ(calls.receive(call(page_b, 1, "fernHello", "[4]")),
            page_reply_script(page_b, 1, R"({"t":"snapshot"})"));
  // A gone page cannot take over again by announcing itself once more.
  EXPECT_EQ(calls.receive(doc(page_a)), "");
  EXPECT_EQ(calls.receive(call(page_a, 4, "fernHello", "[5]")), "");
  EXPECT_EQ(calls.current_document(), page_b);

  EXPECT_EQ(seen, (std::vector<std::string>{"hello [1]", "hello [4]"}));
  // Unknown functions and foreign messages get no reply.
  EXPECT_EQ(calls.receive(call(page_b, 2, "fernNothing", "[]")), "");
  EXPECT_EQ(calls.receive("hello"), "");
}

TEST(PageCalls, ALaterAnnouncementReplacesTheDocumentWithoutALoadReport) {
  PageCalls calls;
  calls.bind("f", [](std::string_view) { return std::string("1"); });
  calls.receive(doc(page_a));
  calls.receive(doc(page_b));
  EXPECT_EQ(calls.receive(call(page_a, 1, "f", "[]")), "");
  EXPECT_EQ(calls.receive(call(page_b, 1, "f", "[]")), page_reply_script(page_b, 1, "1"));
}

}  // namespace
}  // namespace fernwalk
