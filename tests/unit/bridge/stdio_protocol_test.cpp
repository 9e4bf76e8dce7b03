/*
 * Checks the line protocol used with a peer on standard input and output, where each line is one
 * JSON text. A request line is parsed into an id, a function name and the untouched text of its
 * arguments, or refused as a whole. The writers build the lines going back: a result under the
 * caller's id, an error, a push of messages or the push-to-talk state.
 */
#include "bridge/stdio_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json.h"

namespace fernwalk {
namespace {

struct GoodRequest {
  std::string line;
  std::int64_t id;
  std::string function;
  std::string arguments;  // exactly as the line spells them
};

TEST(ParseBridgeRequest, TakesTheArgumentsAsTheLineSpellsThem) {
  const std::vector<GoodRequest> cases = {
      {R"({"id":1,"fn":"fernHello","args":[]})", 1, "fernHello", "[]"},
      {R"( { "args" : [ "setLogging" , {"enabled":false} ] , "fn":"fernCommand", "id": 42 } )", 42,
       "fernCommand", R"([ "setLogging" , {"enabled":false} ])"},
      // Brackets and quotes inside strings, and an "args" member deeper down, are not the
      // arguments' end or the arguments.
      {R"({"id":7,"fn":"fernCommand","args":["x]\"}{",{"a":[1,{"b":"]"}]}],"extra":{"args":5}})", 7,
       "fernCommand", R"(["x]\"}{",{"a":[1,{"b":"]"}]}])"},
      // Numbers keep their spelling: a bound function truncates them itself.
      {R"({"id":3,"fn":"fernCommand","args":["setKeepLogs",{"n":0.999e1}]})", 3, "fernCommand",
       R"(["setKeepLogs",{"n":0.999e1}])"},
      // A repeated member counts once, the last time, as in every other JSON reading here.
      {R"({"id":-3,"fn":"f","args":[],"args":[1]})", -3, "f", "[1]"},
      {R"({"\u0061rgs":[2],"id":0,"fn":"f"})", 0, "f", "[2]"},
      {"\xEF\xBB\xBF"
       R"({"id":9007199254740991,"fn":"fernRetry","args":[null]})",
       9007199254740991, "fernRetry", "[null]"},
  };
  for (const GoodRequest& c : cases) {
    const std::optional<BridgeRequest> request = parse_bridge_request(c.line);
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(request->id, c.id) << c.line;
    EXPECT_EQ(request->function, c.function) << c.line;
    EXPECT_EQ(request->arguments, c.arguments) << c.line;
  }
}

// An id must be a whole number that a double holds exactly, so 1.5, 2^53 and 1e400 are refused
// along with the quoted "1".
TEST(ParseBridgeRequest, RefusesEverythingElse) {
  for (const char* line : {
           "",
           "not json",
           "[]",
           "{}",
           "null",
           R"("fernHello")",
           R"({"id":1,"fn":"fernHello","args":[]} x)",  // trailing bytes
           R"({"fn":"fernHello","args":[]})",           // no id
           R"({"id":"1","fn":"fernHello","args":[]})",  // id not a number
           R"({"id":1.5,"fn":"fernHello","args":[]})",
           R"({"id":9007199254740992,"fn":"fernHello","args":[]})",
           R"({"id":1e400,"fn":"fernHello","args":[]})",
           R"({"id":nan,"fn":"fernHello","args":[]})",
           R"({"id":1,"fn":"","args":[]})",
           R"({"id":1,"fn":3,"args":[]})",
           R"({"id":1,"fn":"fernHello"})",
           R"({"id":1,"fn":"fernHello","args":{}})",
           R"({"id":1,"fn":"fernHello","args":"[]"})",
           R"({"id":1,"fn":"fernHello","args":[)",
       }) {
    EXPECT_FALSE(parse_bridge_request(line)) << line;
  }
}

// The result goes in as raw JSON, and an empty one becomes null to keep the line valid. The error
// line carries no id.
TEST(StdioProtocol, WritesRepliesAndErrors) {
  EXPECT_EQ(result_line(5, R"({"ok":true})"), R"({"id":5,"result":{"ok":true}})");
  EXPECT_EQ(result_line(-9007199254740991, ""), R"({"id":-9007199254740991,"result":null})");
  EXPECT_EQ(bad_request_line(), R"({"error":"bad request line"})");
}

// The bracket and quote characters inside the note must not disturb the line, which is why it is
// also parsed as a whole. An empty batch is written as an empty list; leaving it out is up to the
// caller.
TEST(StdioProtocol, WritesEachBatchForThePageAsOnePushLine) {
  const std::string pos = R"({"t":"pos","pos":null})";
  const std::string host = R"({"t":"host","note":"]);"})";
  EXPECT_EQ(push_line({pos, host}), R"({"push":[)" + pos + "," + host + "]}");
  EXPECT_EQ(push_line({}), R"({"push":[]})");
  JsonValue parsed;
  EXPECT_TRUE(parse_json(push_line({pos, host}), parsed));
  EXPECT_EQ(push_to_talk_line(true), R"({"ptt":true})");
  EXPECT_EQ(push_to_talk_line(false), R"({"ptt":false})");
}

}  // namespace
}  // namespace fernwalk
