// Fuzz target for what a web view's page may post to the program's side of the bound functions
// (page_calls.h, page_scripts.h), with the program's real key and the documents' real ids: the
// input is a script of steps — a new document loads, it announces itself, it calls a function,
// a retired document's call arrives late, a frame without the key posts, the page posts text of
// its own making — played against a web view whose document on show the test follows.
//
// What the page is promised:
// - each call of a bound function by the document on show gets exactly one answer, a script
//   that settles that document's call of that id with the function's reply;
// - nothing else is ever answered: no retired document, no frame, no text that is not a call;
// - every answer is the receiver's call with strict JSON arguments, and the reply in it is
//   strict JSON that reads back as what the function returned.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/page_calls.h"
#include "bridge/page_scripts.h"
#include "foundation/json.h"
#include "support/recording_page.h"
#include "support/strict_json.h"

namespace {

using fernwalk::JsonKind;
using fernwalk::JsonValue;
using fernwalk::testing::RecordingPage;
using fernwalk::testing::StrictJson;

[[noreturn]] void fail(const char* what, std::string_view sent, std::string_view answer) {
  std::fprintf(stderr, "fuzz_page_messages: %s\nsent:   %.*s\nanswer: %.*s\n", what,
               static_cast<int>(sent.size()), sent.data(), static_cast<int>(answer.size()),
               answer.data());
  std::abort();
}

void require(bool condition, const char* what, std::string_view sent, std::string_view answer) {
  if (!condition) fail(what, sent, answer);
}

// The steps and their bytes, taken from the front; an input that has run out reads as zeros.
class Steps {
 public:
  Steps(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text(std::size_t longest) {
    std::string taken;
    for (std::size_t n = byte() % (longest + 1); n > 0 && more(); --n) {
      taken.push_back(static_cast<char>(byte()));
    }
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A document's id as the page's script makes it: 32 lower-case hex digits, never twice the same.
std::string document_id(std::uint64_t serial) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  for (const std::uint64_t half : {std::uint64_t{serial * 0x9E3779B97F4A7C15u}, ~serial}) {
    for (int shift = 60; shift >= 0; shift -= 4) id += hex[(half >> shift) & 0xF];
  }
  return id;
}

struct Document {
  std::string id;
  std::uint64_t calls = 0;  // the page numbers its calls from 1
  bool announced = false;
};

// What each bound function answers, so that an answer can be traced to its call.
std::string echo_reply(std::string_view arguments) { return fernwalk::json_string(arguments); }
constexpr std::string_view hello_reply = R"({"t":"snapshot","host":{"t":"host"}})";
constexpr std::string_view function_names[] = {"fernEcho", "fernHello", "fernBoom", "fernEmpty"};

// What the page receives for a call of `name` with `arguments`.
std::string expected_reply(std::string_view name, std::string_view arguments) {
  if (name == "fernEcho") return echo_reply(arguments);
  if (name == "fernHello") return std::string(hello_reply);
  if (name == "fernBoom") return fernwalk::page_call_failed_reply;
  return "null";  // an empty reply
}

// The answer to a call of `document`, checked as the page would run it: the receiver's settle
// with strict JSON arguments [document, id, reply], the reply itself strict JSON. Returns the
// call id and the reply.
std::pair<double, std::string> settled(std::string_view answer, const std::string& document,
                                       std::string_view sent) {
  constexpr std::string_view opening = "window.__fernCalls&&window.__fernCalls.settle(";
  constexpr std::string_view closing = ");";
  require(answer.starts_with(opening) && answer.ends_with(closing),
          "an answer is not the receiver's settle", sent, answer);
  const std::string arguments =
      "[" +
      std::string(answer.substr(opening.size(), answer.size() - opening.size() - closing.size())) +
      "]";
  require(StrictJson::accepts(arguments), "an answer's arguments are not strict JSON", sent,
          answer);
  JsonValue call;
  require(fernwalk::parse_json(arguments, call) && call.items.size() == 3 &&
              call.items[0].kind == JsonKind::String && call.items[1].kind == JsonKind::Number &&
              call.items[2].kind == JsonKind::String,
          "an answer does not settle (document, id, reply)", sent, answer);
  require(call.items[0].text == document, "an answer goes to another document", sent, answer);
  require(StrictJson::accepts(call.items[2].text), "a reply is not strict JSON", sent, answer);
  return {call.items[1].number, call.items[2].text};
}

// One web view's documents, one after the other, and the program's side of their calls.
class WebView {
 public:
  WebView() : calls_(page_) {
    calls_.bind("fernEcho", echo_reply);
    calls_.bind("fernHello", [](std::string_view) { return std::string(hello_reply); });
    calls_.bind("fernBoom",
                [](std::string_view) -> std::string { throw std::runtime_error("boom"); });
    calls_.bind("fernEmpty", [](std::string_view) { return std::string(); });
    key_ = page_.key();
    if (key_.size() != fernwalk::page_document_id_length) fail("no key in the scripts", "", "");
  }

  void play(Steps& steps) {
    switch (steps.byte() % 8) {
      case 0: return load(true);
      case 1: return load(false);
      case 2: return announce();
      case 3: return call_on_show(steps);
      case 4: return late_call(steps);
      case 5: return frame_posts(steps);
      case 6: return page_posts(steps);
      default: return page_sends_raw(steps);
    }
  }

 private:
  // A new document begins loading. Its script's announcement comes at a later step (late calls
  // of the documents before may arrive first), or never for a document the script does not run
  // in (an error page).
  void load(bool with_script) {
    page_.receiver->document_replaced();
    documents_.push_back({document_id(documents_.size()), 0, false});
    shown_with_script_ = with_script;
  }

  Document* shown() {
    return documents_.empty() || !shown_with_script_ ? nullptr : &documents_.back();
  }

  void announce() {
    Document* document = shown();
    if (document == nullptr || document->announced) return;
    document->announced = true;
    const std::string message = "fern-doc " + key_ + " " + document->id;
    require(page_.send(message).empty(), "an announcement is answered", message, "");
  }

  // The page's script posts its announcement before any call.
  void call_on_show(Steps& steps) {
    announce();
    Document* document = shown();
    if (document == nullptr) return;
    const std::string_view name = function_names[steps.byte() % std::size(function_names)];
    const std::string arguments = "[" + steps.text(64);
    const std::uint64_t id = ++document->calls;
    const std::string message = "fern-call " + document->id + " " + std::to_string(id) + " " +
                                std::string(name) + " " + arguments;
    const std::vector<std::string> answers = page_.send(message);
    require(answers.size() == 1, "a call of the document on show is not answered once", message,
            answers.empty() ? "" : answers.back());
    const auto [answered_id, reply] = settled(answers[0], document->id, message);
    require(answered_id == static_cast<double>(id), "an answer settles another call", message,
            answers[0]);
    require(reply == expected_reply(name, arguments), "a reply is not the function's", message,
            answers[0]);
  }

  // A call a document sent before the next one replaced it.
  void late_call(Steps& steps) {
    if (documents_.size() < 2) return;
    Document& document = documents_[steps.byte() % (documents_.size() - 1)];
    const std::string message =
        "fern-call " + document.id + " " + std::to_string(++document.calls) + " fernHello []";
    require(page_.send(message).empty(), "a retired document's call is answered", message, "");
  }

  // A frame inside the page posts through the same channel, but knows no key and no id of the
  // document on show: it announces a document of its own and calls from it.
  void frame_posts(Steps& steps) {
    const std::string frame = document_id(0x8000000000000000ULL + frames_++);
    const std::string attempts[] = {
        "fern-doc " + frame + " " + frame,
        "fern-doc " + frame,
        "fern-doc  " + frame,
        "fern-doc " + key_ + "x " + frame,
        "fern-doc " + key_.substr(1) + " " + frame,
        "fern-call " + frame + " 1 fernHello []",
    };
    const std::string& message = attempts[steps.byte() % std::size(attempts)];
    require(page_.send(message).empty(), "a frame's message is answered", message, "");
  }

  // The document on show posts text of its own making after its id: whatever it is, at most
  // one answer comes, to this document, for the call number it gave.
  void page_posts(Steps& steps) {
    Document* document = shown();
    if (document == nullptr || !document->announced) return;
    const std::string message = "fern-call " + document->id + " " + steps.text(96);
    const std::vector<std::string> answers = page_.send(message);
    require(answers.size() <= 1, "one message is answered more than once", message,
            answers.empty() ? "" : answers.back());
    if (answers.empty()) return;
    const auto [answered_id, reply] = settled(answers[0], document->id, message);
    const std::string_view rest = std::string_view(message).substr(
        std::string_view("fern-call  ").size() + document->id.size());
    const std::string_view number = rest.substr(0, rest.find(' '));
    require(number == std::to_string(static_cast<std::uint64_t>(answered_id)),
            "an answer settles another call than the one asked", message, answers[0]);
  }

  // Bytes of any kind, as another script or a frame might post them: never answered (no id of
  // a document is in them, let alone the one on show).
  void page_sends_raw(Steps& steps) {
    const std::string message = steps.text(128);
    require(page_.send(message).empty(), "a text without a document's id is answered", message, "");
  }

  RecordingPage page_{fernwalk::PageLanguage::script};
  fernwalk::PageCalls calls_;
  std::string key_;
  std::vector<Document> documents_;
  bool shown_with_script_ = false;
  std::uint64_t frames_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Steps steps(data, size);
  WebView view;
  while (steps.more()) view.play(steps);
  return 0;
}

extern "C" const char* const* fernwalk_fuzz_seeds() {
  // One byte per step, its value modulo 8: 0 load, 1 load without a script, 2 announce, 3 call
  // on show (function, length, arguments), 4 late call (document), 5 frame (kind), 6 the page's
  // own text (length, text), 7 raw text (length, text). Seeds are C strings: 8 stands for 0.
  static const char* const seeds[] = {
      "\x08\x0a\x0b\x04\x04\"a\"]\x08\x0b\x01\x01]\x0c\x08\x0b\x02\x01]\x0b\x03\x01]",
      "\x08\x0b\x04\x0c\"\xf0\x9f\x98\x80\xed\xa0\xbd\\u2028\"]\x0d\x03\x0b\x03\x01]\x08\x0c\x01",
      "\x09\x0b\x04\x01]\x08\x0e\x0c"
      "12 fernEcho [\x0e\x0b"
      "7 fernBoom []\x0f\x05hello",
      "\x08\x0a\x08\x0a\x0c\x08\x0c\x01\x0d\x08\x0d\x01\x0d\x04\x0b\x03\x01]\x0e\x02"
      "0 ",
      "\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x0c\x01\x0b\x01\x01]",
      nullptr,
  };
  return seeds;
}
