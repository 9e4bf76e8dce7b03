// What a web view's page and the program say to each other: scripts run in the page one way,
// texts posted by the page the other (window.chrome.webview.postMessage in the Windows web
// view, window.webkit.messageHandlers.fern.postMessage in WebKit). Portable text in and text
// out; the web view only moves the bytes.
//
// The bound functions. Every document gets a random id of its own from the injected script,
// announces it before anything else, and sends it with each call; the reply is a script that
// settles only the promise of that id's call in that document. The announcement carries the
// program's key, written into the injected script and known only to the page's own frame: a
// frame inside the page (another site's, perhaps) sees the same posting function but can
// neither announce a document nor learn the id of the one on show.
//
// Messages from the page (UTF-8, fields separated by one blank):
//   "fern-doc KEY DOC"               document DOC (32 lower-case hex digits) was created; KEY
//                                    is the program's key (the same form)
//   "fern-call DOC ID NAME ARGS"     call number ID (decimal, from 1) of window.NAME, whose
//                                    arguments are the JSON array text ARGS
// To the page:
//   window.__fernCalls&&window.__fernCalls.settle("DOC",ID,"REPLY")   REPLY = the JSON reply
//   window.__fernHost&&window.__fernHost.receive([M1,M2,...])          a batch of messages
//   window.fernPushToTalk&&window.fernPushToTalk(true|false)           push-to-talk down or up
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

inline constexpr std::size_t page_document_id_length = 32;

// A document's announcement or a call of a bound function.
struct PageMessage {
  enum class Kind { announcement, call };
  Kind kind = Kind::announcement;
  std::string document;
  // A call's number, name and arguments.
  std::uint64_t id = 0;
  std::string name;
  std::string arguments;
};

// 32 random lower-case hex digits: a program's key.
std::string random_page_key();

// The message `text`, or nothing when it is not one of the two forms above or an announcement
// does not carry `key`.
std::optional<PageMessage> parse_page_message(std::string_view text, std::string_view key);

// The script that settles call `id` of `document` with `reply` (JSON text, which the page
// parses; an empty reply counts as null).
std::string page_reply_script(std::string_view document, std::uint64_t id, std::string_view reply);

// The script injected into every new document (its top frame only) for the bound function
// `name`: it installs the calls' plumbing once per document, announces the document with
// `key`, and defines window.NAME(...args) returning a Promise. Empty for a name that is not a
// plain JavaScript identifier.
std::string page_bind_script(std::string_view name, std::string_view key);

// The script that hands a batch of messages (JSON object texts) to the page's receiver.
std::string page_envelope(const std::vector<std::string>& batch);

// The script that tells the page the push-to-talk key went down (true) or up (false).
std::string push_to_talk_script(bool down);

}  // namespace fernwalk
