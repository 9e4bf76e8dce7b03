#include "bridge/page_push.h"

#include <atomic>
#include <utility>

#include "bridge/app_state.h"
#include "bridge/page_calls.h"
#include "platform/webhost.h"

namespace fernwalk {

namespace {

// Hands `send` to the window thread of the web view held in `view` (a handle of AppState). The
// task looks again when it runs: it does nothing if the program is exiting, the web view is gone
// or `skip_when` (when given) is set by then.
template <typename Send>
void dispatch_to(AppState& state, std::atomic<WebHost*>& view, Send send,
                 const std::atomic<bool>* skip_when = nullptr) {
  WebHost* const host = view.load();
  if (host == nullptr) return;
  host->dispatch([&state, &view, skip_when, send = std::move(send)] {
    if (state.exiting.load() || (skip_when != nullptr && skip_when->load())) return;
    WebHost* const current = view.load();
    if (current == nullptr) return;
    send(*current);
  });
}

// The task owns its batch.
void dispatch_messages(AppState& state, std::atomic<WebHost*>& view, std::vector<std::string> batch,
                       const std::atomic<bool>* skip_when = nullptr) {
  dispatch_to(
      state, view, [batch = std::move(batch)](WebHost& host) { send_messages(host, batch); },
      skip_when);
}

}  // namespace

void post_to_page(AppState& state, const std::vector<std::string>& batch) {
  if (batch.empty() || !state.page.page_ready.load() || state.exiting.load()) return;
  // The offline page has no receiver, so a batch that arrives while it shows is dropped.
  dispatch_messages(state, state.windows.main_web_view, batch, &state.page.offline_shown);
}

void post_to_minimap(AppState& state, const std::vector<std::string>& batch) {
  if (batch.empty() || !state.minimap.minimap_ready.load() || !state.minimap.minimap_shown.load() ||
      state.exiting.load()) {
    return;
  }
  dispatch_messages(state, state.windows.minimap_web_view, batch);
}

void post_status_to_page(AppState& state, std::string message) {
  dispatch_messages(state, state.windows.main_web_view, {std::move(message)});
}

void post_push_to_talk(AppState& state, bool down) {
  dispatch_to(state, state.windows.main_web_view,
              [down](WebHost& host) { send_push_to_talk(host, down); });
}

}  // namespace fernwalk
