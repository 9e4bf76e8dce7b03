#include "platform/win32/webview2_handlers.h"

#include <objbase.h>

#include <string>

#include "foundation/diagnostic_log.h"
#include "foundation/utf16.h"

namespace fernwalk {

void log_invoke_failure(const char* what, const char* why) noexcept {
  // Building the text allocates and can throw as well; an exception leaving this noexcept function
  // would terminate the program.
  try {
    write_log(std::string("A web view handler (") + what + ") failed: " + why);
  } catch (...) {
    // Not even the log could take it: the web view must still not see it.
  }
}

// Takes ownership of `text`, so the caller must not use or free it afterwards.
std::string take_webview2_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = wide_to_utf8(reinterpret_cast<const char16_t*>(text), InvalidUnicode::Replace);
  CoTaskMemFree(text);
  return utf8;
}

HRESULT STDMETHODCALLTYPE ScriptAdded::Invoke(HRESULT result, LPCWSTR) {
  return guard_invoke("ScriptAdded", [&]() -> HRESULT {
    if (FAILED(result)) {
      write_log("A page script could not be added to the web view: error " +
                std::to_string(static_cast<unsigned long>(result)));
    }
    // With two scripts outstanding and a navigation held, the first completion brings the count to
    // 1 and does nothing more; the second brings it to 0 and releases the navigation. The test for
    // a positive count keeps it from going below zero.
    if (shared_->scripts_being_added > 0 && --shared_->scripts_being_added == 0 &&
        shared_->held_navigation) {
      // Moved out and cleared before it runs, so the slot is already free if the call leads to
      // another navigation being held. A moved-from std::function is not guaranteed to be empty,
      // hence the explicit null.
      std::function<void()> navigation = std::move(shared_->held_navigation);
      shared_->held_navigation = nullptr;
      navigation();
    }
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE NavStarting::Invoke(ICoreWebView2*,
                                              ICoreWebView2NavigationStartingEventArgs* args) {
  return guard_invoke("NavStarting", [&]() -> HRESULT {
    if (events() == nullptr || args == nullptr) return S_OK;
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_webview2_string(uri) : "";
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id))) {
      shared().newest_navigation = id;
      shared().navigation_requested = false;
    }
    // Raised again, with the same id, for each redirect of the navigation.
    BOOL redirected = FALSE;
    if (FAILED(args->get_IsRedirected(&redirected))) redirected = FALSE;
    // NavigationStarting is the top document's; frames have an event of their own, which the
    // program leaves to the page.
    if (!events()->navigation_starting({address, true, redirected != FALSE})) {
      args->put_Cancel(TRUE);
    }
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE NewWindow::Invoke(ICoreWebView2*,
                                            ICoreWebView2NewWindowRequestedEventArgs* args) {
  return guard_invoke("NewWindow", [&]() -> HRESULT {
    // Missing events don't end this handler early, as they do in others: the request must be
    // marked handled even after the host has gone.
    if (args == nullptr) return S_OK;
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_webview2_string(uri) : "";
    // Handled before the program hears of it: no window opens whatever happens next.
    args->put_Handled(TRUE);
    if (events() != nullptr) events()->new_window_requested(address);
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE NavCompleted::Invoke(ICoreWebView2*,
                                               ICoreWebView2NavigationCompletedEventArgs* args) {
  return guard_invoke("NavCompleted", [&]() -> HRESULT {
    if (events() == nullptr || args == nullptr) return S_OK;
    BOOL success = FALSE;
    if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
    // Stays "unknown" if the status can't be read, so a failed load still reports a failure
    // status; a successful one reports 0.
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (!success && FAILED(args->get_WebErrorStatus(&status))) {
      status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    }
    // A load is replaced once a newer one started; before any start was seen, none was.
    UINT64 id = 0;
    // If load 8 starts while 7 is running, the end of 7 finds 8 as the newest and counts as
    // superseded. The request flag covers the gap in which another load was asked for but has not
    // started, when the ids still match. An id that can't be read doesn't count as superseded.
    const bool superseded =
        shared().navigation_requested ||
        (shared().newest_navigation != 0 && SUCCEEDED(args->get_NavigationId(&id)) &&
         id != shared().newest_navigation);
    events()->navigation_completed(
        {success != FALSE, success ? 0 : static_cast<std::int32_t>(status), superseded});
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ContentLoading::Invoke(ICoreWebView2*,
                                                 ICoreWebView2ContentLoadingEventArgs*) {
  return guard_invoke("ContentLoading", [&]() -> HRESULT {
    if (shared().receiver != nullptr) shared().receiver->document_replaced();
    if (events() != nullptr) events()->content_loading();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE Permission::Invoke(ICoreWebView2*,
                                             ICoreWebView2PermissionRequestedEventArgs* args) {
  return guard_invoke("Permission", [&]() -> HRESULT {
    if (events() == nullptr || args == nullptr) return S_OK;
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_webview2_string(uri) : "";
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (FAILED(args->get_PermissionKind(&kind)))
      kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    // The program answers every request itself, every time: an answer the runtime kept in the
    // profile, which both web views share, would be given without asking again, and the
    // mini-map's refusals would then silence the main page's microphone. Runtimes older than
    // the interface keep nothing the program answers.
    ICoreWebView2PermissionRequestedEventArgs3* kept = nullptr;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                       reinterpret_cast<void**>(&kept))) &&
        kept != nullptr) {
      kept->put_SavesInProfile(FALSE);
      kept->Release();
    }
    switch (events()->permission_requested(address, static_cast<PermissionKind>(kind))) {
      case PermissionState::allow: args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW); break;
      case PermissionState::deny: args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY); break;
      case PermissionState::default_state: break;
    }
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE ProcessFailed::Invoke(ICoreWebView2*,
                                                ICoreWebView2ProcessFailedEventArgs* args) {
  return guard_invoke("ProcessFailed", [&]() -> HRESULT {
    if (events() == nullptr) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    // The kind is set again after a failed read, so the fallback doesn't depend on what the call
    // left in the variable.
    if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) {
      kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    }
    events()->process_failed(static_cast<std::int32_t>(kind));
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE
PageMessageReceived::Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  return guard_invoke("PageMessageReceived", [&]() -> HRESULT {
    if (args == nullptr) return S_OK;
    LPWSTR text = nullptr;
    // Anything but a string (a posted object) is not ours.
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    const std::string message = take_webview2_string(text);
    if (shared().receiver != nullptr) shared().receiver->page_sent(message);
    return S_OK;
  });
}

}  // namespace fernwalk
