// Fuzz target for the headless program's page bridge: each input line is a line the peer on
// standard input sends, served by the stdio host and the main page's real functions (fernHello,
// fernCommand, fernRetry) over the records of a program whose game folder, Engine.ini and
// settings are real files in a temporary folder, and whose mini-map page is on show.
//
// What the peer is promised, line by line:
// - exactly one line answers each input line, and it is strict JSON;
// - a well-formed call of a bound function is answered {"id":N,"result":R} with the call's own
//   id and the function's reply as R; any other line {"error":"bad request line"};
// - fernCommand's refusals ("bad request", "unknown command") and a bad request line change
//   neither settings.json nor Engine.ini, nor post anything to the window;
// - what the program pushes afterwards, to the peer or to the mini-map page, is strict JSON too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_calls.h"
#include "bridge/replies.h"
#include "foundation/json.h"
#include "foundation/program_info.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/window_thread.h"
#include "shell/web_policy.h"
#include "support/strict_json.h"
#include "support/test_app.h"

namespace {

using fernwalk::JsonKind;
using fernwalk::JsonValue;
using fernwalk::testing::GameConfigFolder;
using fernwalk::testing::StrictJson;

constexpr std::string_view bound_functions[] = {"fernHello", "fernCommand", "fernRetry"};
constexpr std::string_view command_names[] = {
    "overlayPreview",       "overlayVoice",   "overlayGroup", "setPushToTalk", "update",
    "setBackgroundUpdates", "gameView",       "hide",         "exit",          "openFolder",
    "setLogging",           "setKeepLogs",    "setMode",      "setOverlay",    "setOverlayMenus",
    "setGameView",          "setCloseToTray", "setTopmost",   "listBackups",   "restoreBackup"};

// A player's own Engine.ini, which the program's edits must work around.
constexpr std::string_view players_ini =
    "[/Script/Engine.Engine]\r\nbSmoothFrameRate=True\r\n\r\n[Core.Log]\r\n"
    "LogOnline=Warning\r\n";

[[noreturn]] void fail(const char* what, std::string_view line, std::string_view out) {
  std::fprintf(stderr, "fuzz_stdio_peer: %s\nline: %.*s\nout:  %.*s\n", what,
               static_cast<int>(line.size()), line.data(), static_cast<int>(out.size()),
               out.data());
  std::abort();
}

void require(bool condition, const char* what, std::string_view line, std::string_view out) {
  if (!condition) fail(what, line, out);
}

bool is_one_of(std::string_view name, const auto& names) {
  for (const std::string_view known : names) {
    if (name == known) return true;
  }
  return false;
}

// A call the peer may make: a JSON object with a whole-number "id" that JavaScript holds
// exactly, a non-empty string "fn" and an array "args".
struct Call {
  double id = 0;
  std::string function;
  JsonValue arguments;
};

std::optional<Call> call_in(std::string_view line) {
  JsonValue request;
  if (!fernwalk::parse_json(line, request) || request.kind != JsonKind::Object) return {};
  const JsonValue* id = fernwalk::get_member(request, "id");
  const JsonValue* function = fernwalk::get_member(request, "fn");
  const JsonValue* arguments = fernwalk::get_member(request, "args");
  if (id == nullptr || id->kind != JsonKind::Number || !(id->number >= -9007199254740991.0) ||
      !(id->number <= 9007199254740991.0) ||
      static_cast<double>(static_cast<std::int64_t>(id->number)) != id->number) {
    return {};
  }
  if (function == nullptr || function->kind != JsonKind::String || function->text.empty())
    return {};
  if (arguments == nullptr || arguments->kind != JsonKind::Array) return {};
  return Call{id->number, function->text, *arguments};
}

bool is_error_reply(const JsonValue& reply, std::string_view text) {
  const JsonValue* ok = fernwalk::get_member(reply, "ok");
  const JsonValue* error = fernwalk::get_member(reply, "error");
  return reply.kind == JsonKind::Object && reply.members.size() == 2 && ok != nullptr &&
         ok->kind == JsonKind::Bool && !ok->boolean && error != nullptr &&
         error->kind == JsonKind::String && error->text == text;
}

// The program's records, the stdio host that stands for its main page, and the main page's
// functions bound as every program binds them.
class Peer {
 public:
  Peer()
      : out_(std::fopen((app.game.temp / "peer.out").c_str(), "w+b")),
        writer_(out_),
        host_(thread_, writer_, fernwalk::site_base_url),
        calls_(host_) {
    if (out_ == nullptr) fail("cannot open the output file", "", "");
    app.state.windows.main_web_view = &host_;
    app.state.minimap.minimap_ready = true;
    app.state.minimap.minimap_shown = true;
    // The previews' timer only waits and posts; it must not outlive this input.
    app.context.start_thread = [](std::function<void()>) {};
    app.game.write_ini(players_ini);
    fernwalk::bind_main_page_functions(calls_, app.context, fernwalk::reply_ok);
  }
  ~Peer() { std::fclose(out_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Sends one line as the peer; the lines written meanwhile.
  std::vector<std::string> send(std::string_view line) {
    host_.serve_line(line);
    return written();
  }
  // Runs what was handed to the window thread; the lines written meanwhile.
  std::vector<std::string> run_dispatched() {
    thread_->run_pending();
    return written();
  }

  fernwalk::testing::TestApp app;

 private:
  std::vector<std::string> written() {
    std::vector<std::string> lines;
    std::fflush(out_);
    std::fseek(out_, read_at_, SEEK_SET);
    std::string text;
    for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_))
      text.push_back(static_cast<char>(c));
    read_at_ = std::ftell(out_);
    std::fseek(out_, 0, SEEK_END);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    require(start == text.size(), "output ends inside a line", "", text);
    return lines;
  }

  std::shared_ptr<fernwalk::WindowThread> thread_ = std::make_shared<fernwalk::WindowThread>();
  std::FILE* out_;
  fernwalk::LineWriter writer_;
  fernwalk::HeadlessWebHost host_;
  fernwalk::PageCalls calls_;
  long read_at_ = 0;
};

// What a refused call must leave as it was.
struct Traces {
  std::string settings;
  std::string ini;
  std::size_t posts = 0;
  bool operator==(const Traces&) const = default;
};

Traces traces_of(const Peer& peer) {
  return {GameConfigFolder::read(peer.app.file.settings_path), peer.app.game.read_ini(),
          peer.app.window.posts().size()};
}

// The reply R of `call`, as the page is promised it.
void check_result(const Call& call, const JsonValue& result, std::string_view line,
                  std::string_view out) {
  if (call.function == "fernRetry") {
    require(result.kind == JsonKind::Object && result.members.size() == 1 &&
                fernwalk::get_bool(result, "ok", false),
            "fernRetry does not answer {\"ok\":true}", line, out);
    return;
  }
  if (call.function == "fernHello") {
    require(fernwalk::get_string(result, "t", "") == "snapshot", "fernHello sends no snapshot",
            line, out);
    const JsonValue* host = fernwalk::get_member(result, "host");
    require(host != nullptr && fernwalk::get_string(*host, "t", "") == "host",
            "the snapshot has no host object", line, out);
    return;
  }
  const std::vector<JsonValue>& items = call.arguments.items;
  if (items.empty() || items[0].kind != JsonKind::String) {
    require(is_error_reply(result, "bad request"), "a call without a name is not refused", line,
            out);
    return;
  }
  if (!is_one_of(items[0].text, command_names)) {
    require(is_error_reply(result, "unknown command"), "an unknown command is not refused", line,
            out);
    return;
  }
  const JsonValue* ok = fernwalk::get_member(result, "ok");
  require(result.kind == JsonKind::Object && ok != nullptr && ok->kind == JsonKind::Bool,
          "a command's reply has no \"ok\"", line, out);
  if (!ok->boolean) {
    const JsonValue* error = fernwalk::get_member(result, "error");
    require(result.members.size() == 2 && error != nullptr && error->kind == JsonKind::String &&
                !error->text.empty() && error->text != "bad request" &&
                error->text != "unknown command",
            "a known command is refused without a reason of its own", line, out);
    return;
  }
  const JsonValue* host = fernwalk::get_member(result, "host");
  require(host == nullptr || fernwalk::get_string(*host, "t", "") == "host",
          "a command's host object is not one", line, out);
}

void check_line(Peer& peer, std::string_view line) {
  const Traces before = traces_of(peer);
  const std::vector<std::string> answer = peer.send(line);
  require(answer.size() == 1, "a line does not get exactly one answer", line,
          answer.empty() ? std::string_view() : std::string_view(answer.back()));
  const std::string& out = answer[0];
  require(StrictJson::accepts(out), "the answer is not strict JSON", line, out);

  const std::optional<Call> call = call_in(line);
  if (!call || !is_one_of(call->function, bound_functions)) {
    require(out == R"({"error":"bad request line"})", "a bad line is not told so", line, out);
    require(traces_of(peer) == before, "a bad line changed something", line, out);
    return;
  }
  JsonValue reply;
  require(fernwalk::parse_json(out, reply) && reply.kind == JsonKind::Object &&
              reply.members.size() == 2,
          "the answer is not {\"id\":N,\"result\":R}", line, out);
  const JsonValue* id = fernwalk::get_member(reply, "id");
  const JsonValue* result = fernwalk::get_member(reply, "result");
  require(id != nullptr && id->kind == JsonKind::Number && id->number == call->id,
          "the answer carries another id", line, out);
  require(result != nullptr, "the answer has no result", line, out);
  check_result(*call, *result, line, out);
  if (is_error_reply(*result, "bad request") || is_error_reply(*result, "unknown command")) {
    require(traces_of(peer) == before, "a refused command changed something", line, out);
  }
}

// Pushes to the peer are lines of their own; to the mini-map page, the scripts of its receiver.
void check_pushes(Peer& peer) {
  for (const std::string& line : peer.run_dispatched()) {
    require(StrictJson::accepts(line), "a pushed line is not strict JSON", "", line);
  }
  peer.app.minimap.run_pending();
  constexpr std::string_view opening = "window.__fernHost&&window.__fernHost.receive(";
  constexpr std::string_view closing = ");";
  for (const std::string& script : peer.app.minimap.scripts()) {
    const std::string_view text(script);
    require(text.starts_with(opening) && text.ends_with(closing),
            "a mini-map push is not the receiver's call", "", script);
    const std::string_view batch =
        text.substr(opening.size(), text.size() - opening.size() - closing.size());
    require(StrictJson::accepts(batch), "a mini-map push is not strict JSON", "", script);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Peer peer;
  // The headless program reads its input in lines: no line holds a line feed.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\n', start);
    check_line(peer, input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  check_pushes(peer);
  return 0;
}

extern "C" const char* const* fernwalk_fuzz_seeds() {
  static const char* const seeds[] = {
      "{\"id\":1,\"fn\":\"fernHello\",\"args\":[]}\n"
      "{\"id\":2,\"fn\":\"fernCommand\",\"args\":[\"setLogging\",{\"enabled\":true}]}\n"
      "{\"id\":3,\"fn\":\"fernCommand\",\"args\":[\"listBackups\"]}\n"
      "{\"id\":4,\"fn\":\"fernCommand\",\"args\":[\"setLogging\",{\"enabled\":false}]}",
      "{\"id\":5,\"fn\":\"fernCommand\",\"args\":[\"overlayVoice\",{\"on\":true,\"me\":false,"
      "\"muted\":true,\"peers\":[\"Rex\",1,\"\\ud83d\\ude00 Anna\",null,\"Bo\\ud83d\"]}]}\n"
      "{\"id\":6,\"fn\":\"fernCommand\",\"args\":[\"overlayGroup\",{\"members\":[{\"name\":"
      "\"Bo\",\"x\":5,\"y\":-1.5e3}]}]}",
      "{\"id\":7,\"fn\":\"fernCommand\",\"args\":[\"setOverlay\",{\"enabled\":true,\"corner\":2,"
      "\"size\":9999,\"key\":122,\"opacity\":0}]}\n"
      "{\"id\":8,\"fn\":\"fernCommand\",\"args\":[\"setGameView\",{\"key\":300,\"opacity\":55,"
      "\"scale\":-4}]}\n"
      "{\"id\":9,\"fn\":\"fernCommand\",\"args\":[\"setKeepLogs\",{\"n\":7.9}]}\n"
      "{\"id\":10,\"fn\":\"fernCommand\",\"args\":[\"setMode\",{\"mode\":\"onlyWhileAppRuns\"}]}",
      "{\"id\":11,\"fn\":\"fernCommand\",\"args\":[\"setLogging\",{\"enabled\":true}]}\n"
      "{\"id\":12,\"fn\":\"fernCommand\",\"args\":[\"restoreBackup\",{\"name\":"
      "\"Engine-original.ini\"}]}\n"
      "{\"id\":13,\"fn\":\"fernCommand\",\"args\":[\"openFolder\",{\"which\":\"backups\"}]}",
      "{\"id\":14,\"fn\":\"fernCommand\",\"args\":[\"overlayPreview\",{\"seconds\":\"5\"}]}\n"
      "{\"id\":15,\"fn\":\"fernCommand\",\"args\":[\"setPushToTalk\",{\"vk\":256,\"on\":true}]}\n"
      "{\"id\":16,\"fn\":\"fernCommand\",\"args\":[\"setTopmost\"]}\n"
      "{\"id\":17,\"fn\":\"fernCommand\",\"args\":[\"setOverlayMenus\"]}\n"
      "{\"id\":18,\"fn\":\"fernCommand\",\"args\":[\"setCloseToTray\",{\"on\":true}]}\n"
      "{\"id\":19,\"fn\":\"fernCommand\",\"args\":[\"setBackgroundUpdates\",{\"on\":true}]}",
      "{\"id\":20,\"fn\":\"fernCommand\",\"args\":[\"gameView\",{\"open\":true}]}\n"
      "{\"id\":21,\"fn\":\"fernCommand\",\"args\":[\"update\"]}\n"
      "{\"id\":22,\"fn\":\"fernCommand\",\"args\":[\"hide\"]}\n"
      "{\"id\":23,\"fn\":\"fernCommand\",\"args\":[\"exit\"]}\n"
      "{\"id\":24,\"fn\":\"fernRetry\",\"args\":[]}",
      "{\"id\":-9007199254740991,\"fn\":\"fernCommand\",\"args\":[\"noSuchCommand\"]}\n"
      "{\"id\":2.5,\"fn\":\"fernHello\",\"args\":[]}\n"
      "{\"id\":1,\"fn\":\"fernCommand\",\"args\":[]}\n"
      "{\"id\":1,\"fn\":\"fernCommand\",\"args\":[{}],\"args\":[\"hide\"]}\n"
      "{\"id\":3,\"fn\":\"fernNothing\",\"args\":[]}\n[1,2]\nnull",
      nullptr,
  };
  return seeds;
}
