#include "platform/headless/stdio_browser_host.h"

#include <utility>

namespace fernwalk {

// The bridge's own address is never asked: every bound function checks this host's.
StdioBrowserHost::StdioBrowserHost(std::shared_ptr<WindowThread> thread, LineWriter& out)
    : page_(std::move(thread), out, std::string()) {}

void StdioBrowserHost::navigate(const std::string& address) {
  if (events_ != nullptr && !events_->navigation_starting({address})) return;
  load(address);
}

// The offline page is a document of its own, as a web view's set-HTML makes it.
void StdioBrowserHost::set_html(const std::string&) { load("about:blank"); }

void StdioBrowserHost::load(const std::string& address) {
  source_url_ = address;
  if (events_ == nullptr) return;
  events_->content_loading();
  events_->navigation_completed({true, 0});
}

}  // namespace fernwalk
