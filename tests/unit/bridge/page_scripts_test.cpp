/*
 * Checks the texts exchanged with a page in a web view, with no web view involved. Incoming text
 * goes through parse_page_message, which yields an announcement or a call, or nothing at all.
 * Outgoing text is JavaScript: the script that defines a function, the reply to a call, a batch of
 * messages and the push-to-talk state. An announcement must carry the program's key, while a call
 * names its document instead. Since outgoing values become part of a script, the tests look
 * closely at quoting.
 */
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwalk {
namespace {

const std::string page_a = "0123456789abcdef0123456789abcdef";
const std::string page_b = "fedcba9876543210fedcba9876543210";
const std::string key = "00112233445566778899aabbccddeeff";

std::string doc(const std::string& id) { return "fern-doc " + key + " " + id; }
std::string call(const std::string& page, int id, const std::string& name,
                 const std::string& args) {
  return "fern-call " + page + " " + std::to_string(id) + " " + name + " " + args;
}

// The result is optional, hence ASSERT_TRUE before each dereference. A call is parsed without the
// key in its text; matching its document to the one on show is left to the caller.
TEST(ParsePageMessage, ReadsAnnouncementsAndCalls) {
  const auto announced = parse_page_message(doc(page_a), key);
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->kind, PageMessage::Kind::announcement);
  EXPECT_EQ(announced->document, page_a);

  // The arguments are the rest of the text, blanks included.
  const auto called =
      parse_page_message(call(page_b, 42, "fernCommand", R"(["a b",{"c":1}])"), key);
  ASSERT_TRUE(called);
  EXPECT_EQ(called->kind, PageMessage::Kind::call);
  EXPECT_EQ(called->document, page_b);
  EXPECT_EQ(called->id, 42u);
  EXPECT_EQ(called->name, "fernCommand");
  EXPECT_EQ(called->arguments, R"(["a b",{"c":1}])");

  EXPECT_TRUE(parse_page_message(call(page_a, 1, "$_x9", "[]"), key));
  // The largest id accepted is 2^53 - 1, the last integer up to which JavaScript counts exactly;
  // the next one is in the refused list below.
  EXPECT_TRUE(parse_page_message("fern-call " + page_a + " 9007199254740991 f []", key));
}

// Most rows are a valid message with one defect, so each guards one rule of the form: a single
// blank between parts, 32 lower-case hex digits, a plain decimal id from 1, an identifier as name,
// and an array as arguments.
TEST(ParsePageMessage, RefusesAnythingElse) {
  const std::vector<std::string> refused = {
      "",
      "fern-doc",
      "fern-doc " + page_a,                                     // no key
      "fern-doc " + page_b + " " + page_a,                      // another key
      "fern-doc " + key + " " + page_a.substr(1),               // short id
      "fern-doc " + key + " " + page_a + "0",                   // long id
      "fern-doc " + key + " 0123456789ABCDEF0123456789ABCDEF",  // upper case
      "fern-doc " + key + " " + page_a + " ",                   // trailing blank
      "fern-call " + page_a + " 1 fernHello",                   // no arguments
      "fern-call " + page_a + " 1 fernHello {}",                // arguments not an array
      "fern-call " + page_a + " 0 fernHello []",                // id 0 is an announcement
      "fern-call " + page_a + " 01 fernHello []",               // leading zero
      "fern-call " + page_a + " -1 fernHello []",
      "fern-call " + page_a + " 9007199254740992 f []",  // beyond JavaScript's exact integers
      "fern-call " + page_a + " 1 fern-Hello []",        // not an identifier
      "fern-call " + page_a + " 1 1st []",
      "fern-call " + page_a + " 1 window.x();// []",
      "fern-call  " + page_a + " 1 fernHello []",  // two blanks
      "fern-hello " + page_a,
      "{\"id\":1,\"fn\":\"fernHello\",\"args\":[]}",
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_page_message(text, key)) << text;
  // A program without a key of the right form takes no announcement at all.
  EXPECT_FALSE(parse_page_message("fern-doc  " + page_a, ""));
}

// The reply is JSON text inside a JavaScript string literal, so it is escaped a second time: a\"b
// in the reply becomes a\\\"b in the script. The euro sign begins with the same byte as the two
// line separators, e2, but passes unchanged, so the escaping has to look at all three bytes.
TEST(PageReplyScript, QuotesTheReplyForTheCallersDocument) {
  EXPECT_EQ(page_reply_script(page_a, 7, R"({"t":"x","s":"a\"b"})"),
            "window.__fernCalls&&window.__fernCalls.settle(\"" + page_a +
                R"(",7,"{\"t\":\"x\",\"s\":\"a\\\"b\"}");)");
  // Control characters and the JavaScript line separators cannot end the literal.
  EXPECT_EQ(page_reply_script(page_a, 1, "\n\x01\xe2\x80\xa8\xe2\x80\xa9\xe2\x82\xac"),
            "window.__fernCalls&&window.__fernCalls.settle(\"" + page_a +
                "\",1,\"\\n\\u0001\\u2028\\u2029\xe2\x82\xac\");");
  // A function that returns nothing is answered with the text null, so the page still gets valid
  // JSON and its call is settled.
  EXPECT_EQ(page_reply_script(page_a, 1, ""),
            "window.__fernCalls&&window.__fernCalls.settle(\"" + page_a + "\",1,\"null\");");
}

// Name and key stand between single quotes in the script, where a quote of their own would end the
// literal. Anything but an identifier or a well-formed key therefore yields an empty script and
// not an escaped one.
TEST(PageBindScript, NamesOnlyPlainIdentifiersAndCarriesTheKey) {
  const std::string script = page_bind_script("fernHello", key);
  EXPECT_NE(script.find("window.__fernCalls.define('fernHello')"), std::string::npos);
  EXPECT_NE(script.find("post('fern-doc " + key + " '+d)"), std::string::npos);
  EXPECT_EQ(page_bind_script("a');alert(1);('", key), "");
  EXPECT_EQ(page_bind_script("", key), "");
  EXPECT_EQ(page_bind_script("fernHello", "');alert(1);('"), "");
}

// Parsing an announcement with the new key proves its form, because a key of another form would be
// refused.
TEST(RandomPageKey, IsAnIdOfItsOwn) {
  const std::string first = random_page_key();
  EXPECT_TRUE(parse_page_message("fern-doc " + first + " " + page_a, first));
  EXPECT_NE(random_page_key(), first);
}

// The messages are inserted as they are, unquoted, so each must already be valid JSON.
TEST(PageEnvelope, JoinsMessagesWithCommas) {
  EXPECT_EQ(
      page_envelope({R"({"t":"pos","pos":null})", R"({"t":"trail","segments":[]})"}),
      R"(window.__fernHost&&window.__fernHost.receive([{"t":"pos","pos":null},{"t":"trail","segments":[]}]);)");
  EXPECT_EQ(page_envelope({"{}"}), "window.__fernHost&&window.__fernHost.receive([{}]);");
}

TEST(PushToTalkScript, CallsThePageFunctionWhenItExists) {
  EXPECT_EQ(push_to_talk_script(true), "window.fernPushToTalk&&window.fernPushToTalk(true);");
  EXPECT_EQ(push_to_talk_script(false), "window.fernPushToTalk&&window.fernPushToTalk(false);");
}

}  // namespace
}  // namespace fernwalk
