/*
 * Builds the scripts the program runs in a page and parses the texts the page posts back. The
 * script from page_bind_script gives each top-level document a random id, announces it with the
 * page key, and turns a call into a posted line. parse_page_message reads both kinds of line, and
 * page_reply_script settles the waiting promise. Batches and push-to-talk go one way, with no
 * reply. Nothing is stored here: PageCalls holds the key and the current document.
 */
#include "bridge/page_scripts.h"

#include <random>

#include "foundation/json.h"

namespace fernwalk {

namespace {

// Only lowercase digits pass, as both random_page_key and the bind script write them. The script
// makes 16 bytes into 32 digits, so page_document_id_length has to be 32 for an announcement to be
// accepted.
bool is_hex_id(std::string_view text) {
  if (text.size() != page_document_id_length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The names a page can be given: what is safe to write into a script unquoted.
bool is_function_name(std::string_view text) {
  // A leading digit is refused. What passes holds no quote, backslash or blank, so it also fits
  // the quoted define('...') and the blank-separated call line.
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
std::optional<std::string_view> take_field(std::string_view& text) {
  // Two blanks in a row give an empty field, not nothing. Without a blank, `text` is left
  // unchanged.
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view field = text.substr(0, blank);
  text.remove_prefix(blank + 1);
  return field;
}

// Call ids stay within what JavaScript counts exactly.
std::optional<std::uint64_t> parse_call_id(std::string_view text) {
  // Sixteen digits at most keep the sum below far under the 64-bit limit. Refusing a leading zero
  // also refuses 0 itself; the script counts from 1.
  if (text.empty() || text.size() > 16 || text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The limit is 2^53 - 1, itself 16 digits long, so 9007199254740992 passes the length test and
  // is stopped here.
  if (value > 9007199254740991ULL) return std::nullopt;
  return value;
}

}  // namespace

// Each 32-bit draw gives eight digits, highest four bits first: 0x1234abcd appends "1234abcd". The
// length must be a multiple of 8, or the key comes out short and is_hex_id refuses it.
std::string random_page_key() {
  static constexpr char hex[] = "0123456789abcdef";
  std::random_device source;
  std::string key;
  key.reserve(page_document_id_length);
  for (std::size_t i = 0; i < page_document_id_length / 8; ++i) {
    const std::uint32_t bits = source();
    for (int shift = 28; shift >= 0; shift -= 4) key += hex[(bits >> shift) & 0xf];
  }
  return key;
}

// Accepts "fern-doc KEY DOCUMENT" and "fern-call DOCUMENT ID NAME [ARGUMENTS]". The key is checked
// only in an announcement; for a call, serve_script_message compares the document with the
// announced one.
std::optional<PageMessage> parse_page_message(std::string_view text, std::string_view key) {
  PageMessage message;
  const std::optional<std::string_view> kind = take_field(text);
  if (!kind) return std::nullopt;
  if (*kind == "fern-doc") {
    const std::optional<std::string_view> announced_key = take_field(text);
    // The key's own form is tested too, because an empty key would equal the empty field between
    // two blanks.
    if (!announced_key || *announced_key != key || !is_hex_id(key) || !is_hex_id(text)) {
      return std::nullopt;
    }
    message.document = std::string(text);
    return message;
  }
  if (*kind != "fern-call") return std::nullopt;
  const std::optional<std::string_view> document = take_field(text);
  // Each field is taken only if the one before it was found, so a present name means document and
  // id are present as well. The arguments stay uncut and may contain blanks: 7 fernCommand ["a b"]
  // leaves ["a b"].
  const std::optional<std::string_view> id = document ? take_field(text) : std::nullopt;
  const std::optional<std::string_view> name = id ? take_field(text) : std::nullopt;
  if (!name || !is_hex_id(*document) || !is_function_name(*name) || text.empty() ||
      text.front() != '[') {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> number = parse_call_id(*id);
  if (!number) return std::nullopt;
  message.kind = PageMessage::Kind::call;
  message.document = std::string(*document);
  message.id = *number;
  message.name = std::string(*name);
  message.arguments = std::string(text);
  return message;
}

// The reply travels as a string literal that settle parses, so malformed JSON rejects the promise
// and doesn't break the script. A document with another id ignores it.
std::string page_reply_script(std::string_view document, std::uint64_t id, std::string_view reply) {
  std::string script = "window.__fernCalls&&window.__fernCalls.settle(";
  escape_json_string(script, document);
  script += ',';
  script += std::to_string(id);
  script += ',';
  // JSON.parse fails on an empty text, so an empty reply is sent as null and the promise resolves.
  escape_json_string(script, reply.empty() ? std::string_view("null") : reply);
  script += ");";
  return script;
}

// Returns an empty text for an unfit name or key, which PageCalls::bind logs. The first bind
// script to run in a document creates __fernCalls and announces the id; later ones only define
// their function, so the announcement precedes every call. Adding 256 keeps leading zeros: byte 5
// becomes 261, "105", then "05".
std::string page_bind_script(std::string_view name, std::string_view key) {
  if (!is_function_name(name) || !is_hex_id(key)) return {};
  // The posting function is taken before any of the page's scripts run, so the page cannot
  // put another in its place to read the document's id.
  return "(function(){"
         "if(window!==window.top)return;"
         "var w=(window.chrome&&window.chrome.webview)||(window.webkit&&"
         "window.webkit.messageHandlers&&window.webkit.messageHandlers.fern);"
         "if(!w)return;"
         "if(!window.__fernCalls){"
         "var post=w.postMessage.bind(w),b=new Uint8Array(16),d='',n=0,p={};"
         "crypto.getRandomValues(b);"
         "for(var i=0;i<16;i++)d+=(b[i]+256).toString(16).slice(1);"
         "Object.defineProperty(window,'__fernCalls',{value:Object.freeze({"
         "define:function(f){window[f]=function(){var id=++n,"
         "a=JSON.stringify(Array.prototype.slice.call(arguments));"
         "return new Promise(function(ok,fail){p[id]=[ok,fail];"
         "post('fern-call '+d+' '+id+' '+f+' '+a);});};},"
         "settle:function(doc,id,r){var c=p[id];if(doc!==d||!c)return;delete p[id];"
         "try{c[0](JSON.parse(r));}catch(e){c[1](e);}}"
         "})});"
         "post('fern-doc " +
         std::string(key) +
         " '+d);}"
         "window.__fernCalls.define('" +
         std::string(name) + "');})();";
}

// Messages go in unescaped as array elements, so each must be valid JSON; one broken text would
// stop the whole batch.
std::string page_envelope(const std::vector<std::string>& batch) {
  constexpr std::string_view opening = "window.__fernHost&&window.__fernHost.receive([";
  constexpr std::string_view closing = "]);";
  // Counts one comma per message, one more than needed, so the appends fit the reserved space.
  std::size_t size = opening.size() + closing.size() + batch.size();
  for (const std::string& message : batch) size += message.size();
  std::string script;
  script.reserve(size);
  script.append(opening);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) script.push_back(',');
    script.append(batch[i]);
  }
  script.append(closing);
  return script;
}

// Does nothing in a page that has not defined fernPushToTalk.
std::string push_to_talk_script(bool down) {
  return down ? "window.fernPushToTalk&&window.fernPushToTalk(true);"
              : "window.fernPushToTalk&&window.fernPushToTalk(false);";
}

}  // namespace fernwalk
