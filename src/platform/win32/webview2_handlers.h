// The COM objects through which the Windows web view reports its events. Each is a tiny object
// that implements one handler interface and hands the event to the program's WebViewEvents,
// which decides (web_policy for the main page, the mini-map's own for its page); the handlers
// only read the event's arguments and write the answer back.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/webhost.h"

namespace fernwalk {

// What a web view's handlers share with the host that registered them. The handlers live until
// the web view lets go of them, which may be after the host is gone: the host clears `events`
// and `receiver` when it goes, and the handlers then do nothing.
struct WebView2Shared {
  WebViewEvents* events = nullptr;
  // Gets the page's messages, and hears of every new document.
  PageReceiver* receiver = nullptr;
  // The navigation that started last, and whether the program has asked for another since: a
  // navigation that ends while it is not the newest was replaced.
  std::uint64_t newest_navigation = 0;
  bool navigation_requested = false;
  // Scripts added to every new document whose addition has not completed yet: a script applies
  // only to documents created after its completion, so navigation waits for them. The latest
  // navigation asked for meanwhile is held here (an earlier one would only have been replaced).
  int scripts_being_added = 0;
  std::function<void()> held_navigation;
};

// One handler interface implemented by a small COM object: QueryInterface answers for IUnknown
// and `interface_id`, the reference count starts at 1 (the creator's reference) and the object
// deletes itself when the last one is released. WebView2 calls it on the window thread only,
// so the count needs no atomics.
template <class Interface, const IID& interface_id>
class Handler : public Interface {
 public:
  Handler() = default;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, interface_id)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  virtual ~Handler() = default;

 private:
  std::uint32_t references_ = 1;
};

// Runs the body of an `Invoke`: nothing may unwind into the web view's frames, so an exception
// ends here, logged with `what` (the event), and the web view hears S_OK.
void log_invoke_failure(const char* what, const char* why) noexcept;
template <class Body>
HRESULT guard_invoke(const char* what, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    log_invoke_failure(what, error.what());
  } catch (...) {
    log_invoke_failure(what, "an exception of unknown type");
  }
  return S_OK;
}

// A handler of a web view's event, reporting to what the host shares.
template <class Interface, const IID& interface_id>
class EventHandler : public Handler<Interface, interface_id> {
 public:
  explicit EventHandler(std::shared_ptr<WebView2Shared> shared) : shared_(std::move(shared)) {}

 protected:
  WebViewEvents* events() const { return shared_->events; }
  WebView2Shared& shared() const { return *shared_; }

 private:
  std::shared_ptr<WebView2Shared> shared_;
};

// Before every navigation of the page's own frame: cancelled when the program says no.
class NavStarting : public EventHandler<ICoreWebView2NavigationStartingEventHandler,
                                        IID_ICoreWebView2NavigationStartingEventHandler> {
 public:
  using EventHandler::EventHandler;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2NavigationStartingEventArgs* args) override;
};

// The page asks for a new window: always handled, so the web view never opens one.
class NewWindow : public EventHandler<ICoreWebView2NewWindowRequestedEventHandler,
                                      IID_ICoreWebView2NewWindowRequestedEventHandler> {
 public:
  using EventHandler::EventHandler;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2NewWindowRequestedEventArgs* args) override;
};

// A navigation ended, with its success and web error status.
class NavCompleted : public EventHandler<ICoreWebView2NavigationCompletedEventHandler,
                                         IID_ICoreWebView2NavigationCompletedEventHandler> {
 public:
  using EventHandler::EventHandler;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2NavigationCompletedEventArgs* args) override;
};

// A new document starts loading: the one on show can no longer call the bound functions.
class ContentLoading : public EventHandler<ICoreWebView2ContentLoadingEventHandler,
                                           IID_ICoreWebView2ContentLoadingEventHandler> {
 public:
  using EventHandler::EventHandler;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2ContentLoadingEventArgs* args) override;
};

// The page asks for a permission; the program's answer is written back (its "default" leaves
// the web view's own).
class Permission : public EventHandler<ICoreWebView2PermissionRequestedEventHandler,
                                       IID_ICoreWebView2PermissionRequestedEventHandler> {
 public:
  using EventHandler::EventHandler;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2PermissionRequestedEventArgs* args) override;
};

// A browser process failed; an event without arguments counts as the render process exiting.
class ProcessFailed : public EventHandler<ICoreWebView2ProcessFailedEventHandler,
                                          IID_ICoreWebView2ProcessFailedEventHandler> {
 public:
  using EventHandler::EventHandler;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2ProcessFailedEventArgs* args) override;
};

// A text message from the page (window.chrome.webview.postMessage), handed to the receiver.
class PageMessageReceived : public EventHandler<ICoreWebView2WebMessageReceivedEventHandler,
                                                IID_ICoreWebView2WebMessageReceivedEventHandler> {
 public:
  using EventHandler::EventHandler;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                   ICoreWebView2WebMessageReceivedEventArgs* args) override;
};

// The completion of AddScriptToExecuteOnDocumentCreated: once no addition is outstanding, the
// navigation held for them goes ahead. A failed addition is logged and waited for no longer.
class ScriptAdded
    : public Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                     IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
 public:
  explicit ScriptAdded(std::shared_ptr<WebView2Shared> shared) : shared_(std::move(shared)) {}
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) override;

 private:
  std::shared_ptr<WebView2Shared> shared_;
};

// A string that the web view allocated (CoTaskMemAlloc) as UTF-8, freed; empty for null.
std::string take_webview2_string(LPWSTR text);

}  // namespace fernwalk
