#include "bridge/page_calls.h"

#include <exception>
#include <optional>
#include <utility>

#include "bridge/page_scripts.h"
#include "bridge/stdio_protocol.h"
#include "foundation/diagnostic_log.h"

namespace fernwalk {

PageCalls::PageCalls(WebHost& page)
    : page_(page), key_(page.page_language() == PageLanguage::script ? random_page_key() : "") {
  page_.set_receiver(*this);
}

void PageCalls::bind(const std::string& name, BoundFunction function) {
  functions_.insert_or_assign(name, std::move(function));
  if (page_.page_language() != PageLanguage::script) return;
  const std::string script = page_bind_script(name, key_);
  if (script.empty()) {
    write_log("Could not bind the page function " + name);
    return;
  }
  page_.add_document_script(script);
}

void PageCalls::page_sent(std::string_view text) {
  if (page_.page_language() == PageLanguage::script) {
    serve_script_message(text);
  } else {
    serve_line(text);
  }
}

void PageCalls::document_replaced() {
  retire(current_);
  current_.clear();
}

void PageCalls::serve_script_message(std::string_view text) {
  const std::optional<PageMessage> message = parse_page_message(text, key_);
  if (!message) return;
  if (message->kind == PageMessage::Kind::announcement) {
    announce(message->document);
    return;
  }
  // A call from a document that went away is never served on behalf of the one that replaced
  // it; an unknown function is left unanswered, as a page going past its functions deserves.
  if (message->document != current_) return;
  const auto found = functions_.find(message->name);
  if (found == functions_.end() || !found->second) return;
  // The function may take its time or start a navigation; the reply still goes to the page
  // that asked (the page itself drops a reply for another document).
  const std::string reply = run(found->second, message->name, message->arguments);
  page_.post_to_page(page_reply_script(message->document, message->id, reply));
}

void PageCalls::serve_line(std::string_view line) {
  const std::optional<BridgeRequest> request = parse_bridge_request(line);
  const auto found = request ? functions_.find(request->function) : functions_.end();
  if (found == functions_.end() || !found->second) {
    page_.post_to_page(bad_request_line());
    return;
  }
  page_.post_to_page(
      result_line(request->id, run(found->second, request->function, request->arguments)));
}

std::string PageCalls::run(const BoundFunction& function, std::string_view name,
                           std::string_view arguments) {
  // The caller waits for an answer, and the web view's frames or the input loop must not see
  // the exception.
  try {
    return function(arguments);
  } catch (const std::exception& error) {
    write_log("The page function " + std::string(name) + " failed: " + error.what());
  } catch (...) {
    write_log("The page function " + std::string(name) + " failed: an exception of unknown type");
  }
  return page_call_failed_reply;
}

void PageCalls::announce(const std::string& document) {
  for (const std::string& gone : retired_) {
    if (gone == document) return;
  }
  // The latest announcement wins: a document announces itself as it is created, so a later one
  // is the newer page.
  if (current_ != document) retire(current_);
  current_ = document;
}

void PageCalls::retire(const std::string& document) {
  if (document.empty()) return;
  retired_.push_back(document);
  if (retired_.size() > remembered_documents) retired_.pop_front();
}

void send_messages(WebHost& page, const std::vector<std::string>& batch) {
  page.post_to_page(page.page_language() == PageLanguage::script ? page_envelope(batch)
                                                                 : push_line(batch));
}

void send_push_to_talk(WebHost& page, bool down) {
  page.post_to_page(page.page_language() == PageLanguage::script ? push_to_talk_script(down)
                                                                 : push_to_talk_line(down));
}

}  // namespace fernwalk
