// Bound functions over a web view's text messages, for a web view that offers no synchronous
// call from the page (the Windows web view: window.chrome.webview.postMessage one way, a script
// run in the page the other). Portable text in and text out; the backend only moves the bytes.
//
// Every document gets a random id of its own from the injected script, announces it before
// anything else, and sends it with each call; the reply is a script that settles only the
// promise of that id's call in that document. The host side takes calls only from the document
// announced last since a new document began loading, so a call that a page sent just before it
// went away is never served on behalf of the page that replaced it.
//
// Messages from the page (UTF-8, fields separated by one blank):
//   "fern-doc DOC"                   document DOC (32 lower-case hex digits) was created
//   "fern-call DOC ID NAME ARGS"     call number ID (decimal, from 1) of window.NAME, whose
//                                    arguments are the JSON array text ARGS
// To the page:
//   window.__fernCalls&&window.__fernCalls.settle("DOC",ID,"REPLY")   REPLY = the JSON reply
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/webhost.h"

namespace fernwalk {

inline constexpr std::size_t page_document_id_length = 32;

// One message from the page. `id` 0 is a document's announcement (no name, no arguments).
struct PageMessage {
  std::string document;
  std::uint64_t id = 0;
  std::string name;
  std::string arguments;
};

namespace page_calls_detail {

inline bool is_document_id(std::string_view text) {
  if (text.size() != page_document_id_length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The names a page can be given: what is safe to write into a script unquoted.
inline bool is_function_name(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
          c == '$')) {
      return false;
    }
  }
  return true;
}

// Cuts `text` at its first blank: the part before it; `text` keeps the rest. Nothing when
// there is no blank.
inline std::optional<std::string_view> take_field(std::string_view& text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view field = text.substr(0, blank);
  text.remove_prefix(blank + 1);
  return field;
}

// Call ids stay within what JavaScript counts exactly.
inline std::optional<std::uint64_t> parse_call_id(std::string_view text) {
  if (text.empty() || text.size() > 16 || text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 9007199254740991ULL) return std::nullopt;
  return value;
}

// A JavaScript string literal of `text` (JSON's quoting; the two line separators JavaScript
// once refused inside literals are escaped as well).
inline std::string script_string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      quoted += "\\u00";
      quoted += hex[(c >> 4) & 0xf];
      quoted += hex[c & 0xf];
    } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
      quoted += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace page_calls_detail

// The message `text`, or nothing when it is not one of the two forms above.
inline std::optional<PageMessage> parse_page_message(std::string_view text) {
  using namespace page_calls_detail;
  PageMessage message;
  const std::optional<std::string_view> kind = take_field(text);
  if (!kind) return std::nullopt;
  if (*kind == "fern-doc") {
    if (!is_document_id(text)) return std::nullopt;
    message.document = std::string(text);
    return message;
  }
  if (*kind != "fern-call") return std::nullopt;
  const std::optional<std::string_view> document = take_field(text);
  const std::optional<std::string_view> id = document ? take_field(text) : std::nullopt;
  const std::optional<std::string_view> name = id ? take_field(text) : std::nullopt;
  if (!name || !is_document_id(*document) || !is_function_name(*name) || text.empty() ||
      text.front() != '[') {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> number = parse_call_id(*id);
  if (!number) return std::nullopt;
  message.document = std::string(*document);
  message.id = *number;
  message.name = std::string(*name);
  message.arguments = std::string(text);
  return message;
}

// The script that settles call `id` of `document` with `reply` (JSON text, which the page
// parses; an empty reply counts as null).
inline std::string page_reply_script(const std::string& document, std::uint64_t id,
                                     std::string_view reply) {
  return "window.__fernCalls&&window.__fernCalls.settle(\"" + document + "\"," +
         std::to_string(id) + "," +
         page_calls_detail::script_string(reply.empty() ? std::string_view("null") : reply) + ");";
}

// The script injected into every new document (its top frame only) for the bound function
// `name`: it installs the calls' plumbing once per document, announces the document, and
// defines window.NAME(...args) returning a Promise. Empty for a name that is not a plain
// JavaScript identifier.
inline std::string page_bind_script(std::string_view name) {
  if (!page_calls_detail::is_function_name(name)) return {};
  return "(function(){"
         "if(window!==window.top||!window.chrome||!window.chrome.webview)return;"
         "if(!window.__fernCalls){"
         "var w=window.chrome.webview,b=new Uint8Array(16),d='',n=0,p={};"
         "crypto.getRandomValues(b);"
         "for(var i=0;i<16;i++)d+=(b[i]+256).toString(16).slice(1);"
         "Object.defineProperty(window,'__fernCalls',{value:Object.freeze({"
         "define:function(f){window[f]=function(){var id=++n,"
         "a=JSON.stringify(Array.prototype.slice.call(arguments));"
         "return new Promise(function(ok,fail){p[id]=[ok,fail];"
         "w.postMessage('fern-call '+d+' '+id+' '+f+' '+a);});};},"
         "settle:function(doc,id,r){var c=p[id];if(doc!==d||!c)return;delete p[id];"
         "try{c[0](JSON.parse(r));}catch(e){c[1](e);}}"
         "})});"
         "w.postMessage('fern-doc '+d);}"
         "window.__fernCalls.define('" +
         std::string(name) + "');})();";
}

// The host's side: the bound functions and which document may call them. Window thread only.
class PageCalls {
 public:
  // How many documents that went away are remembered, so that their late calls are known.
  static constexpr std::size_t remembered_documents = 8;

  void bind(const std::string& name, BoundFunction function) {
    functions_[name] = std::move(function);
  }

  // A new document began loading: the one on show goes away.
  void new_document() {
    retire(current_);
    current_.clear();
  }

  // A message from the page. Runs the bound function of a call from the current document and
  // returns the script that hands its reply to the caller; empty when there is nothing to send
  // (an announcement, a call from a document that went away, an unknown function, not a
  // message of ours).
  std::string receive(std::string_view text) {
    const std::optional<PageMessage> message = parse_page_message(text);
    if (!message) return {};
    if (message->id == 0) {
      announce(message->document);
      return {};
    }
    if (message->document != current_) return {};
    const auto found = functions_.find(message->name);
    if (found == functions_.end() || !found->second) return {};
    // The function may take its time or start a navigation; the reply still goes to the page
    // that asked (the page itself drops a reply for another document).
    const std::string reply = found->second(message->arguments);
    return page_reply_script(message->document, message->id, reply);
  }

  // The document whose calls are served; empty until a document has announced itself.
  const std::string& current_document() const { return current_; }

 private:
  void announce(const std::string& document) {
    for (const std::string& gone : retired_) {
      if (gone == document) return;
    }
    // The latest announcement wins: a document announces itself as it is created, so a later
    // one is the newer page.
    if (current_ != document) retire(current_);
    current_ = document;
  }

  void retire(const std::string& document) {
    if (document.empty()) return;
    retired_.push_back(document);
    if (retired_.size() > remembered_documents) retired_.pop_front();
  }

  std::map<std::string, BoundFunction> functions_;
  std::string current_;
  std::deque<std::string> retired_;
};

}  // namespace fernwalk
