// The Windows web view's event handlers, driven through their COM interfaces as the web view
// drives them, with event arguments of our own, reporting to the main page's real policy.
#include "foundation/program_info.h"
#include "platform/win32/webview2_handlers.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/utf16.h"
#include "shell/web_policy.h"
#include "support/app_fixture.h"
#include "support/fake_browser_host.h"
#include "support/fake_desktop.h"
#include "update/site_url.h"

namespace fernwalk {
namespace {

using Calls = std::vector<std::string>;

// A string as the web view hands it out: the receiver frees it with CoTaskMemFree.
LPWSTR task_string(const std::string& text) {
  // Invalid UTF-8 is replaced, not refused, so this yields a string for any input.
  const std::u16string wide = utf8_to_wide(text, InvalidUnicode::Replace);
  // One element more than the text, for the terminator that the receiver finds the end by. The
  // size is in bytes, hence the factor.
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  // Copied one by one because char16_t and wchar_t are distinct types, even though both have 16
  // bits on Windows.
  for (std::size_t i = 0; i < wide.size(); ++i) copy[i] = static_cast<wchar_t>(wide[i]);
  copy[wide.size()] = L'\0';
  return copy;
}

// Event arguments live on the test's stack; the web view keeps its own reference while it calls.
template <class Interface>
class FakeArgs : public Interface {
 public:
  // Refuses every interface, and clears the result as COM requires of a failed query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are only recorded: reaching zero deletes nothing, since the object is on the stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // Starts with the test's own reference. A value of 1 after a call shows that the handler
  // released whatever it added.
  ULONG references = 1;
};

// Serves a fixed address and keeps what the handler writes to `cancel`, which the test reads
// directly afterwards.
struct FakeNavigationStarting : FakeArgs<ICoreWebView2NavigationStartingEventArgs> {
  explicit FakeNavigationStarting(std::string address) : uri(std::move(address)) {}
  // Allocates a new string for each call, because the receiver frees the one it gets.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
    *value = task_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = id;
    return S_OK;
  }
  std::string uri;
  BOOL cancel = FALSE;
  // The same default as in FakeNavigationCompleted, so a start and an end belong to one navigation
  // unless a test gives them different numbers.
  UINT64 id = 1;
};

// `handled` starts as FALSE, so TRUE afterwards proves that the handler set it.
struct FakeNewWindow : FakeArgs<ICoreWebView2NewWindowRequestedEventArgs> {
  explicit FakeNewWindow(std::string address) : uri(std::move(address)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
    *value = task_string(uri);
    return S_OK;
  }
  // Refuses a view for the new window; none of the tests expects a handler to supply one.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }
  std::string uri;
  BOOL handled = FALSE;
};

// The outcome and the error status are set separately, as the event reports them, so a test can
// pair a success with any status.
struct FakeNavigationCompleted : FakeArgs<ICoreWebView2NavigationCompletedEventArgs> {
  FakeNavigationCompleted(BOOL ok, COREWEBVIEW2_WEB_ERROR_STATUS error)
      : success(ok), status(error) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    *value = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = id;
    return S_OK;
  }
  BOOL success;
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  UINT64 id = 1;
};

// Fixed answers: an ordinary page, not an error page, of navigation 1.
struct FakeContentLoading : FakeArgs<ICoreWebView2ContentLoadingEventArgs> {
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = 1;
    return S_OK;
  }
};

// Begins in the default state and counts writes, so a test can tell a handler that gave no answer
// from one that did.
struct FakePermission : FakeArgs<ICoreWebView2PermissionRequestedEventArgs> {
  FakePermission(std::string address, COREWEBVIEW2_PERMISSION_KIND asked)
      : uri(std::move(address)), kind(asked) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
    *value = task_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    // Counted even when the value stays the same, which comparing `state` alone would not show.
    ++writes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  std::string uri;
  COREWEBVIEW2_PERMISSION_KIND kind;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  int writes = 0;
};

struct FakeProcessFailed : FakeArgs<ICoreWebView2ProcessFailedEventArgs> {
  explicit FakeProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND failed) : kind(failed) {}
  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

// A posted string, or (with `is_string` false) a posted object, which is no string.
struct FakeWebMessage : FakeArgs<ICoreWebView2WebMessageReceivedEventArgs> {
  explicit FakeWebMessage(std::string message, bool string = true)
      : text(std::move(message)), is_string(string) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = task_string(std::string(site_base_url) + "app/");
    return S_OK;
  }
  // A string is put in quotes without escaping, so a test's text needs to be free of quotes and
  // backslashes for this to be valid JSON. For an object, `text` already is the JSON.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    *value = task_string(is_string ? "\"" + text + "\"" : text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!is_string) {
      *value = nullptr;
      // The error that the web view gives when the posted value is not a string; the handler has
      // to take it as "no text", not as a fault.
      return E_INVALIDARG;
    }
    *value = task_string(text);
    return S_OK;
  }
  std::string text;
  bool is_string;
};

// Calls `Invoke` through the handler interface, as the web view does, on a handler the test
// made with one reference, and lets that reference go again.
template <class HandlerType, class Interface, class Args>
void raise(const std::shared_ptr<WebView2Shared>& shared, Args* args) {
  // The new handler holds one reference and its own copy of `shared`. The sender passed to
  // `Invoke` is null, so a handler tested here must do without it. `args` may be null too, but
  // then the caller has to name `Args`, which cannot be deduced from nullptr.
  Interface* handler = new HandlerType(shared);
  EXPECT_EQ(handler->Invoke(nullptr, args), S_OK);
  // Drops the last reference, which deletes the handler unless it was kept elsewhere.
  handler->Release();
}

// An event goes from a handler through `shared->events` to the real policy, which acts on the fake
// browser, window and desktop. Work the policy puts off waits in the browser until the test calls
// run_pending, so a test can look at the state both inside and after the event.
class WebView2HandlersTest : public testing::AppFixture {
 protected:
  WebView2HandlersTest() {
    // Paired with CoUninitialize in the destructor.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    state.windows.main_web_view = &browser;
    attach_main_page(context, browser, policy);
    // The handlers' only way to the policy. Tests replace it with another receiver of events, or
    // with null for a host that has gone.
    shared->events = &policy;
  }
  ~WebView2HandlersTest() override { CoUninitialize(); }

  std::string site(const std::string& path) const { return std::string(site_base_url) + path; }
  // The space in front and the line break behind pin the text to the end of a log line, whatever
  // stands before it. So "kind 1" does not match a line ending in "kind 12".
  bool logged(const std::string& line) const {
    return log_lines().find(" " + line + "\r\n") != std::string::npos;
  }

  std::shared_ptr<WebView2Shared> shared = std::make_shared<WebView2Shared>();
  testing::FakeBrowserHost browser;
  std::vector<std::string> desktop_events;
  // The callback appends to `desktop_events`, which is therefore declared before it.
  testing::FakeDesktop desktop{[this](std::string event) { desktop_events.push_back(event); }};
  int restarts = 0;
  // A clock moved by hand: the policy reads it through a lambda, so tests can space events out
  // without waiting.
  std::uint64_t now = 5000;
  // Declared last because it refers to the members above: they are built before it and destroyed
  // after it.
  WebPolicy policy{state,
                   browser,
                   window,
                   desktop,
                   [this] {
                     ++restarts;
                     // Tells the policy that the restart worked, while only the counter changes.
                     return true;
                   },
                   [this] { return now; }};
};

TEST_F(WebView2HandlersTest, AHandlerIsOneComObjectForItsOwnInterface) {
  // Created with one reference, which this test gives up itself at the end.
  auto* handler = new NavStarting(shared);
  ICoreWebView2NavigationStartingEventHandler* as_interface = handler;
  // One owner is the fixture, the other the handler's copy.
  EXPECT_EQ(shared.use_count(), 2);

  void* object = nullptr;
  EXPECT_EQ(as_interface->QueryInterface(IID_IUnknown, &object), S_OK);
  // Both supported interfaces have to yield the same pointer, which is how COM tells whether two
  // interfaces belong to one object. Each successful query also adds a reference that must be
  // released.
  EXPECT_EQ(object, static_cast<void*>(as_interface));
  EXPECT_EQ(as_interface->QueryInterface(IID_ICoreWebView2NavigationStartingEventHandler, &object),
            S_OK);
  EXPECT_EQ(object, static_cast<void*>(as_interface));
  // Another handler's interface, or the web view's, is not this object's.
  object = as_interface;
  // `object` was given a non-null value just before, so the null check below proves that a refused
  // query clears it.
  EXPECT_EQ(as_interface->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventHandler, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(as_interface->QueryInterface(IID_ICoreWebView2, &object), E_NOINTERFACE);
  // Without a place for the result the query must fail before writing anything.
  EXPECT_EQ(as_interface->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // 1 (the creator's) + 2 answered queries.
  EXPECT_EQ(as_interface->AddRef(), 4u);
  // Refused queries add no reference, so the count goes 1, then 3 after two answered queries, 4
  // after AddRef, and back down one by one.
  EXPECT_EQ(as_interface->Release(), 3u);
  EXPECT_EQ(as_interface->Release(), 2u);
  EXPECT_EQ(as_interface->Release(), 1u);
  // One reference is left, so the handler is still alive and still holds its copy.
  EXPECT_EQ(shared.use_count(), 2);
  EXPECT_EQ(as_interface->Release(), 0u);  // deleted: it let go of what it shared
  EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(WebView2HandlersTest, NavigationsOffTheSiteAreCancelledAndHandedToTheBrowser) {
  struct Case {
    std::string address;
    BOOL cancelled;
    Calls desktop;
  };
  // Site pages and about:blank go ahead. Everything else is cancelled, but only the web address is
  // handed on: the mailto link is dropped without reaching the desktop.
  const Case cases[] = {
      {site("app/?helper=0.3.17"), FALSE, {}},
      {"about:blank", FALSE, {}},
      {"https://example.com/guide", TRUE, {"browser https://example.com/guide"}},
      {"mailto:someone@example.com", TRUE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The fixture is shared by all cases of the loop, so the previous case's events have to go
    // first.
    desktop_events.clear();
    FakeNavigationStarting args(c.address);
    raise<NavStarting, ICoreWebView2NavigationStartingEventHandler>(shared, &args);
    EXPECT_EQ(args.cancel, c.cancelled);
    // Nothing that could run a message loop happens inside the handler.
    EXPECT_TRUE(desktop_events.empty());
    // Runs what the policy put off during the event; only now may the desktop be asked to open the
    // address.
    browser.run_pending();
    EXPECT_EQ(desktop_events, c.desktop);
    // The handler gave back each reference it took on the arguments.
    EXPECT_EQ(args.references, 1u);
  }
}

TEST_F(WebView2HandlersTest, NewWindowsAreAlwaysHandledAndNeverOpenedInTheView) {
  struct Case {
    std::string address;
    Calls desktop;
  };
  // Unlike a navigation, a new window for one of the site's own pages also goes to the desktop
  // browser. A mailto link is handled too, yet opens nothing.
  const Case cases[] = {
      {"https://example.com/a", {"browser https://example.com/a"}},
      {site("app/"), {"browser " + site("app/")}},
      {"mailto:someone@example.com", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    desktop_events.clear();
    FakeNewWindow args(c.address);
    raise<NewWindow, ICoreWebView2NewWindowRequestedEventHandler>(shared, &args);
    EXPECT_EQ(args.handled, TRUE);
    EXPECT_TRUE(desktop_events.empty());
    browser.run_pending();
    EXPECT_EQ(desktop_events, c.desktop);
  }
  // `calls` is not cleared inside the loop, so this one check covers all the cases.
  EXPECT_TRUE(browser.calls.empty());
}

TEST_F(WebView2HandlersTest, PermissionAnswersAreWrittenBack) {
  struct Case {
    std::string address;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE answer;
  };
  // Both the site and the kind count: the site gets the microphone and the clipboard but not the
  // camera or notifications, and another site is refused even the microphone.
  const Case cases[] = {
      {site("app/"), COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {site("app/"), COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
       COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {site("app/"), COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {site("app/"), COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {"https://example.com/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + std::to_string(static_cast<int>(c.kind)));
    FakePermission args(c.address, c.kind);
    raise<Permission, ICoreWebView2PermissionRequestedEventHandler>(shared, &args);
    EXPECT_EQ(args.state, c.answer);
    // Exactly one write, so a refusal is stated outright and not left to the default state.
    EXPECT_EQ(args.writes, 1);
  }
  // The log names the address that asked, for an allowed request as well as for a denied one.
  EXPECT_TRUE(logged("Microphone allowed for " + site("app/")));
  EXPECT_TRUE(logged("Microphone denied for https://example.com/"));
}

TEST_F(WebView2HandlersTest, AFailedLoadShowsTheOfflinePageAndANewDocumentMustSayHello) {
  browser.source = "";
  // A success has to be ignored whatever error status comes with it.
  FakeNavigationCompleted succeeded(TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  raise<NavCompleted, ICoreWebView2NavigationCompletedEventHandler>(shared, &succeeded);
  EXPECT_TRUE(browser.calls.empty());

  FakeNavigationCompleted refused(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  raise<NavCompleted, ICoreWebView2NavigationCompletedEventHandler>(shared, &refused);
  // The offline page is loaded as HTML text, not by navigating to an address.
  EXPECT_EQ(browser.calls, Calls{"html"});
  EXPECT_TRUE(state.page.offline_shown.load());
  // 12 is the numeric value of COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT.
  EXPECT_TRUE(logged("Navigation failed, web error status 12"));
  // Just one timer after two completed loads, so the successful one set none.
  EXPECT_EQ(window.calls, (Calls{"timer 1 20000"}));

  // A load that a newer one replaced fails without a word: the newer one is the page's.
  FakeNavigationStarting newer(site("app/"));
  // The latest start is now number 3. The failure below carries number 2, so it belongs to an
  // older load and must not bring up the offline page again.
  newer.id = 3;
  raise<NavStarting, ICoreWebView2NavigationStartingEventHandler>(shared, &newer);
  FakeNavigationCompleted replaced(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  replaced.id = 2;
  raise<NavCompleted, ICoreWebView2NavigationCompletedEventHandler>(shared, &replaced);
  // Still the single "html" from the refused load.
  EXPECT_EQ(browser.calls, Calls{"html"});

  // Set by hand, as if a page had already reported in. A new document must lose both flags, or it
  // would be treated as ready on the strength of the page before it.
  state.page.page_ready = true;
  state.page.background_updates = true;
  FakeContentLoading loading;
  raise<ContentLoading, ICoreWebView2ContentLoadingEventHandler>(shared, &loading);
  EXPECT_FALSE(state.page.page_ready.load());
  EXPECT_FALSE(state.page.background_updates.load());
}

TEST_F(WebView2HandlersTest, BrowserFailuresRestartOnceOrReload) {
  // The loss of the whole browser process cannot be mended by loading a page, so the policy asks
  // for a restart.
  FakeProcessFailed browser_exited(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  raise<ProcessFailed, ICoreWebView2ProcessFailedEventHandler>(shared, &browser_exited);
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(logged("Restarting to recover the window"));

  // An event without arguments counts as the render process exiting: the app page again.
  raise<ProcessFailed, ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
      shared, nullptr);
  // 1 is the value of COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, which stands in for
  // the missing arguments.
  EXPECT_TRUE(logged("Window browser failed, kind 1"));
  // The navigation is put off during the event and appears only after this.
  browser.run_pending();
  EXPECT_EQ(browser.calls, Calls{"navigate " + site("app/")});

  browser.calls.clear();
  FakeProcessFailed unresponsive(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // Three reports at 5000, 6000 and 7000 on the fake clock lead to one navigation in all, and the
  // restart count stays at 1.
  for (int report = 0; report < 3; ++report) {
    raise<ProcessFailed, ICoreWebView2ProcessFailedEventHandler>(shared, &unresponsive);
    now += 1000;
  }
  browser.run_pending();
  EXPECT_EQ(browser.calls, Calls{"navigate " + site("app/")});
  EXPECT_EQ(restarts, 1);
}

// What the page sends, and each new document, reach the program's side of the page as the web
// view reports them; only texts are the page's messages.
class RecordingReceiver : public PageReceiver {
 public:
  // The text "throw" makes the receiver fail before it records anything; other texts are copied,
  // since the view need not outlive the call.
  void page_sent(std::string_view text) override {
    if (text == "throw") throw std::runtime_error("boom");
    heard.push_back("sent " + std::string(text));
  }
  void document_replaced() override { heard.push_back("replaced"); }
  std::vector<std::string> heard;
};

TEST_F(WebView2HandlersTest, PageTextsAndNewDocumentsReachTheReceiverInOrder) {
  RecordingReceiver receiver;
  // `shared` belongs to the fixture and outlives this local receiver, so the pointer is reset
  // further down.
  shared->receiver = &receiver;
  // Each message gets its own arguments and its own handler, so whatever lasts from one to the
  // next is in `shared` or the receiver.
  auto message = [&](const std::string& text, bool is_string = true) {
    FakeWebMessage args(text, is_string);
    raise<PageMessageReceived, ICoreWebView2WebMessageReceivedEventHandler>(shared, &args);
  };
  auto loading = [&] {
    FakeContentLoading args;
    raise<ContentLoading, ICoreWebView2ContentLoadingEventHandler>(shared, &args);
  };

  loading();
  message("fern-doc a");
  // A posted object is dropped: five events come in and four are heard.
  message("{\"fern\":1}", false);
  loading();
  // The non-ASCII letter checks the way from UTF-8 to UTF-16 and back.
  message("fern-call b \u00fc");
  EXPECT_EQ(receiver.heard,
            (Calls{"replaced", "sent fern-doc a", "replaced", "sent fern-call b \u00fc"}));

  // A receiver that fails never unwinds into the web view.
  message("throw");
  // The log line names the handler and carries the exception's own text.
  EXPECT_TRUE(logged("A web view handler (PageMessageReceived) failed: boom"));
  shared->receiver = nullptr;
  message("after the host went");
  loading();
  // Still four: the failing message recorded nothing, and the two events after the reset found no
  // receiver, though their handlers returned S_OK.
  EXPECT_EQ(receiver.heard.size(), 4u);
}

// A program whose every decision throws, as a fault of ours would.
class ThrowingEvents : public WebViewEvents {
 public:
  // Each decision throws its own text, so a log line shows which one failed.
  bool navigation_starting(const NavigationStart&) override { throw std::runtime_error("start"); }
  void new_window_requested(const std::string&) override { throw std::runtime_error("window"); }
  void content_loading() override { throw std::runtime_error("loading"); }
  void navigation_completed(const NavigationEnd&) override { throw std::runtime_error("end"); }
  PermissionState permission_requested(const std::string&, PermissionKind) override {
    throw std::runtime_error("permission");
  }
  // Not a runtime_error, so a handler that caught only that type would let this one through.
  void process_failed(std::int32_t) override { throw std::bad_alloc(); }
};

// Nothing may unwind into the web view's frames: each handler returns S_OK (raise checks it),
// and the failure is logged.
TEST_F(WebView2HandlersTest, NoExceptionReachesTheWebView) {
  ThrowingEvents throwing;
  // From here on the handlers call this object, and the fixture's policy sees none of the events.
  shared->events = &throwing;
  FakeNavigationStarting starting("https://example.com/");
  raise<NavStarting, ICoreWebView2NavigationStartingEventHandler>(shared, &starting);
  FakeNewWindow window_request("https://example.com/");
  raise<NewWindow, ICoreWebView2NewWindowRequestedEventHandler>(shared, &window_request);
  FakeContentLoading loading;
  raise<ContentLoading, ICoreWebView2ContentLoadingEventHandler>(shared, &loading);
  FakeNavigationCompleted completed(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  raise<NavCompleted, ICoreWebView2NavigationCompletedEventHandler>(shared, &completed);
  FakePermission permission(site("app/"), COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
  raise<Permission, ICoreWebView2PermissionRequestedEventHandler>(shared, &permission);
  FakeProcessFailed failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  raise<ProcessFailed, ICoreWebView2ProcessFailedEventHandler>(shared, &failed);
  EXPECT_TRUE(logged("A web view handler (NavStarting) failed: start"));
  // Handled even though the decision threw; otherwise the web view would open a window of its own.
  EXPECT_EQ(window_request.handled, TRUE);
}

TEST_F(WebView2HandlersTest, HandlersOfAHostThatWentAwayDoNothing) {
  // What the handlers see once their host has gone: the shared object is still there, but it leads
  // nowhere.
  shared->events = nullptr;
  FakeNavigationStarting starting("https://example.com/");
  raise<NavStarting, ICoreWebView2NavigationStartingEventHandler>(shared, &starting);
  FakeNewWindow window_request("https://example.com/");
  raise<NewWindow, ICoreWebView2NewWindowRequestedEventHandler>(shared, &window_request);
  FakePermission permission(site("app/"), COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
  raise<Permission, ICoreWebView2PermissionRequestedEventHandler>(shared, &permission);
  // With no one to decide, the navigation is left to go ahead.
  EXPECT_EQ(starting.cancel, FALSE);
  EXPECT_EQ(window_request.handled, TRUE);  // still no window of the web view's own
  // No answer is written, so the request keeps the web view's default state.
  EXPECT_EQ(permission.writes, 0);
  EXPECT_TRUE(desktop_events.empty());
}

}  // namespace
}  // namespace fernwalk
