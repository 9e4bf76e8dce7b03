// The web-host seam: what portable code may ask of a web view hosted in one of the program's
// windows. Each platform implements it (WebKitGTK, WebView2, the headless stdio bridge) and
// tests hand in fakes.
//
// It grows with the shell: creation in a window, navigation, HTML, bound functions, the page
// events, zoom, visibility and focus. For now it holds what pushing messages into a page needs.
#pragma once

#include <functional>
#include <string>

namespace fernwalk {

// A web view owned by the window thread. Other threads never call into it directly, except to
// hand it a task through `dispatch`.
class WebHost {
 public:
  virtual ~WebHost() = default;

  // Runs `task` later on the window thread, in the order the tasks were handed in. Callable
  // from any thread; nothing waits for the task.
  virtual void dispatch(std::function<void()> task) = 0;

  // Evaluates `script` in the page currently loaded. Window thread only; the result is not
  // waited for.
  virtual void evaluate_script(const std::string& script) = 0;

  // The address of the page currently shown (UTF-8); empty before any page has loaded.
  // Bound functions check it before they serve a call.
  virtual std::string source_url() const { return {}; }
};

}  // namespace fernwalk
