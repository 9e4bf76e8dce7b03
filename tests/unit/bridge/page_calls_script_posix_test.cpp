// The page's side of the bound functions, run in JavaScript: documents of one web view, each in
// a context of its own in node, exchange their messages with the program's side (PageCalls) as
// the Windows web view and WebKit carry them, and every reply script is run in whichever page is
// on show.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "bridge/page_calls.h"
#include "bridge/page_scripts.h"
#include "support/child_process.h"
#include "support/recording_page.h"
#include "support/temp_folder.h"

namespace fernwalk {
namespace {

using namespace std::chrono_literals;

// Pages in node: "NAME open" makes a document of the Windows web view that runs the bind script
// first, "NAME open-webkit" one of WebKit, "NAME open-frame" a frame inside a page; "NAME call
// JSON-ARGS" calls window.fernEcho(...args); "NAME run SCRIPT" runs a script in it. Out:
// "NAME post MESSAGE" for each posted text, "NAME resolved JSON" / "NAME rejected" per promise,
// "NAME has no fernEcho" for a document the script left alone.
constexpr const char* pages_program = R"(
const vm = require('vm'), fs = require('fs');
const bind = fs.readFileSync(process.argv[2], 'utf8');
const pages = {};
require('readline').createInterface({input: process.stdin}).on('line', line => {
  const [name, verb, ...rest] = line.split(' ');
  const text = rest.join(' ');
  if (verb.startsWith('open')) {
    const channel = {postMessage: m => console.log(name + ' post ' + m)};
    const page = {crypto: require('crypto').webcrypto};
    if (verb === 'open-webkit') page.webkit = {messageHandlers: {fern: channel}};
    else page.chrome = {webview: channel};
    page.window = page;
    page.top = verb === 'open-frame' ? {} : page;
    vm.createContext(page);
    vm.runInContext(bind, page);
    if (!page.fernEcho) console.log(name + ' has no fernEcho');
    pages[name] = page;
  } else if (verb === 'call') {
    pages[name].window.fernEcho(...JSON.parse(text)).then(
        r => console.log(name + ' resolved ' + JSON.stringify(r)),
        () => console.log(name + ' rejected'));
  } else if (verb === 'run') {
    vm.runInContext(text, pages[name]);
  }
});
)";

class PageCallsScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.bind("fernEcho", [](std::string_view arguments) { return std::string(arguments); });
    ASSERT_EQ(page.document_scripts.size(), 1u);
    std::ofstream(folder / "pages.js") << pages_program;
    std::ofstream(folder / "bind.js") << page.document_scripts[0];
    node.emplace(std::vector<std::string>{"node", folder / "pages.js", folder / "bind.js"},
                 testing::environment_with({}, {}));
    if (!node->started() || !node->send_line("probe open") || !next_line()) {
      GTEST_SKIP() << "node is not installed";
    }
  }

  // The next line of output; nothing when none comes.
  std::optional<std::string> next_line() {
    const std::optional<std::size_t> at =
        node->wait_for_line([](std::string_view) { return true; }, 10s, seen);
    if (!at) return std::nullopt;
    seen = *at + 1;
    return node->line(*at);
  }
  // The page's next message handed to the host: the reply script (empty when none).
  std::string deliver(const std::string& name) {
    const std::optional<std::string> line = next_line();
    EXPECT_TRUE(line && line->rfind(name + " post ", 0) == 0) << line.value_or("(nothing)");
    if (!line) return {};
    const std::vector<std::string> replies = page.send(line->substr(name.size() + 6));
    return replies.empty() ? std::string() : replies.back();
  }

  testing::TempFolder folder;
  std::optional<testing::ChildProcess> node;
  std::size_t seen = 0;
  testing::RecordingPage page{PageLanguage::script};
  PageCalls calls{page};
};

TEST_F(PageCallsScriptTest, EachReplyResolvesOnlyTheCallOfThePageThatMadeIt) {
  node->send_line("a open");
  EXPECT_EQ(deliver("a"), "");  // the announcement
  node->send_line("a call [\"one\",1]");
  const std::string reply_to_a = deliver("a");
  ASSERT_NE(reply_to_a, "");

  calls.document_replaced();  // b replaces a
  node->send_line("b open");
  EXPECT_EQ(deliver("b"), "");
  node->send_line("a call [\"late\"]");
  EXPECT_EQ(deliver("a"), "");  // a is gone: not served
  node->send_line("b call [{\"k\":\"v\\u2028\"},null]");
  const std::string reply_to_b = deliver("b");
  ASSERT_NE(reply_to_b, "");

  // The web view runs every reply in the page on show, b: a's reply settles nothing there.
  node->send_line("b run " + reply_to_a);
  node->send_line("b run " + reply_to_b);
  EXPECT_EQ(next_line(), std::optional<std::string>("b resolved [{\"k\":\"v\u2028\"},null]"));
  // Each reply settles its call once.
  node->send_line("b run " + reply_to_b);
  // The reply script reaches a's own call when a runs it (a page that stayed).
  node->send_line("a run " + reply_to_a);
  EXPECT_EQ(next_line(), std::optional<std::string>("a resolved [\"one\",1]"));
  // A reply that is not JSON rejects the promise instead of leaving it waiting.
  node->send_line("b call []");
  const std::optional<PageMessage> call =
      parse_page_message(next_line().value_or("").substr(7), page.key());
  ASSERT_TRUE(call);
  node->send_line("b run " + page_reply_script(call->document, call->id, "{not json"));
  EXPECT_EQ(next_line(), std::optional<std::string>("b rejected"));
}

// WebKit's page posts through its message handler; a frame inside a page gets no functions.
TEST_F(PageCallsScriptTest, WebKitPagesCallAndFramesDoNot) {
  node->send_line("f open-frame");
  EXPECT_EQ(next_line(), std::optional<std::string>("f has no fernEcho"));
  node->send_line("w open-webkit");
  EXPECT_EQ(deliver("w"), "");
  node->send_line("w call [\"x\"]");
  const std::string reply = deliver("w");
  ASSERT_NE(reply, "");
  node->send_line("w run " + reply);
  EXPECT_EQ(next_line(), std::optional<std::string>("w resolved [\"x\"]"));
}

}  // namespace
}  // namespace fernwalk
