// The scripts through which a web view delivers what the web-host seam hands it: the page's
// receiver gets each batch of messages as one array, and the push-to-talk state as a call. Both
// guard against a page that has not installed them (yet).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

// "window.__fernHost&&window.__fernHost.receive([m1,m2,...]);"
inline std::string page_envelope(const std::vector<std::string>& batch) {
  constexpr std::string_view opening = "window.__fernHost&&window.__fernHost.receive([";
  constexpr std::string_view closing = "]);";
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

// "window.fernPushToTalk&&window.fernPushToTalk(true);"
inline std::string push_to_talk_script(bool down) {
  return down ? "window.fernPushToTalk&&window.fernPushToTalk(true);"
              : "window.fernPushToTalk&&window.fernPushToTalk(false);";
}

}  // namespace fernwalk
