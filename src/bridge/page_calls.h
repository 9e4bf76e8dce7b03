// The program's side of a page's calls, for every web host alike: the functions bound into the
// page, which document may call them, and the reply that goes back to the caller. A web view's
// page speaks the scripts of page_scripts.h, the headless program's peer the JSON lines of
// stdio_protocol.h; the host only moves the texts.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webhost.h"

namespace fernwalk {

// A synchronous function bound under a global name in the page: the JSON array of the call's
// arguments in, the JSON reply out, which resolves the promise of the page that called it (and
// never that of a page loaded since). Runs on the window thread.
using BoundFunction = std::function<std::string(std::string_view arguments)>;

// The reply of a call whose function failed with an exception.
inline constexpr char page_call_failed_reply[] = R"({"ok":false,"error":"internal error"})";

// Lives as long as its host may hand it what the page sends. Window thread only.
class PageCalls : public PageReceiver {
 public:
  // How many documents that went away are remembered, so that their late calls are known.
  static constexpr std::size_t remembered_documents = 8;

  // Takes what `page` receives from now on.
  explicit PageCalls(WebHost& page);
  PageCalls(const PageCalls&) = delete;
  PageCalls& operator=(const PageCalls&) = delete;

  // Makes `function` callable from the page as window.NAME(...args), returning a Promise (or,
  // for the stdio peer, by name in a request line). Binds survive navigations; bind before the
  // first navigation.
  void bind(const std::string& name, BoundFunction function);

  // PageReceiver
  void page_sent(std::string_view text) override;
  void document_replaced() override;

  // The document whose calls are served; empty until a document has announced itself.
  const std::string& current_document() const { return current_; }

 private:
  void serve_script_message(std::string_view text);
  void serve_line(std::string_view line);
  // The function's reply, or the failed reply when it threw (logged).
  std::string run(const BoundFunction& function, std::string_view name, std::string_view arguments);
  void announce(const std::string& document);
  void retire(const std::string& document);

  WebHost& page_;
  const std::string key_;
  std::map<std::string, BoundFunction, std::less<>> functions_;
  std::string current_;
  std::deque<std::string> retired_;
};

// Hands a batch of messages (JSON object texts) to the page's receiver, in the page's language.
void send_messages(WebHost& page, const std::vector<std::string>& batch);
// Tells the page that the push-to-talk key went down (true) or up (false).
void send_push_to_talk(WebHost& page, bool down);

}  // namespace fernwalk
