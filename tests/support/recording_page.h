// A page host that keeps what the program gives it, in the language it is made with, and hands
// the program what a test sends as the page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/webhost.h"

namespace fernwalk::testing {

// The program's key that the bound functions' scripts write into each document's announcement
// (post('fern-doc KEY '+id)); empty when no script carries one.
inline std::string page_key_in(const std::vector<std::string>& document_scripts) {
  const std::string announce = "post('fern-doc ";
  for (const std::string& script : document_scripts) {
    const std::size_t at = script.find(announce);
    if (at != std::string::npos) return script.substr(at + announce.size(), 32);
  }
  return {};
}

class RecordingPage : public WebHost {
 public:
  explicit RecordingPage(PageLanguage language) : language_(language) {}
  void dispatch(std::function<void()> task) override { task(); }
  PageLanguage page_language() const override { return language_; }
  void post_to_page(const std::string& text) override { posted.push_back(text); }
  void add_document_script(const std::string& script) override {
    document_scripts.push_back(script);
  }
  void set_receiver(PageReceiver& to) override { receiver = &to; }
  std::string source_url() const override { return {}; }

  // The program's key, as the injected scripts carry it.
  std::string key() const { return page_key_in(document_scripts); }
  // What the page sends; returns what the program posted in answer.
  std::vector<std::string> send(const std::string& text) {
    posted.clear();
    receiver->page_sent(text);
    return posted;
  }

  std::vector<std::string> posted;
  std::vector<std::string> document_scripts;
  PageReceiver* receiver = nullptr;

 private:
  PageLanguage language_;
};

}  // namespace fernwalk::testing
