// The web-host seam: what portable code may ask of a web view hosted in one of the program's
// windows. Each platform implements it (WebKitGTK, WebView2, the headless stdio bridge) and
// tests hand in fakes. Portable code hands it data; each backend delivers that data its own
// way (a web view evaluates a script in the page, the stdio bridge writes a line).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fernwalk {

// A web view owned by the window thread. Other threads never call into it directly, except to
// hand it a task through `dispatch`.
class WebHost {
 public:
  virtual ~WebHost() = default;

  // Runs `task` later on the window thread, in the order the tasks were handed in. Callable
  // from any thread; nothing waits for the task.
  virtual void dispatch(std::function<void()> task) = 0;

  // Hands a batch of messages (each a JSON object text) to the page's receiver, in order.
  // Window thread only; nothing waits for the page.
  virtual void send_messages(const std::vector<std::string>& batch) = 0;

  // Tells the page that the push-to-talk key went down (true) or up (false). Window thread only.
  virtual void send_push_to_talk(bool down) = 0;

  // The address of the page currently shown (UTF-8); empty before any page has loaded.
  // Bound functions check it before they serve a call.
  virtual std::string source_url() const = 0;
};

}  // namespace fernwalk
