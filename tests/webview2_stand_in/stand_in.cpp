// A stand-in WebView2 runtime for the tests under wine, which has none. It is a DLL that exports
// what the SDK's loader exports, CreateCoreWebView2EnvironmentWithOptions, and implements the
// environment, controller and web view as WebView2.h and its documentation describe them, as
// unhelpfully as they allow:
//   - every completion and event arrives later, from the creating thread's message loop, one
//     window message each, never inside the call that caused it;
//   - a script added with AddScriptToExecuteOnDocumentCreated applies only to navigations that
//     start after its completion has been delivered;
//   - the program's priority class when it asks for the environment is reported with each web
//     view, since the runtime's processes inherit it;
//   - a navigation raises NavigationStarting (cancellable), ContentLoading and
//     NavigationCompleted in that order; a newer navigation cancels an older one; while the test
//     says the network is down, a web address completes with CANNOT_CONNECT; a redirect raises
//     NavigationStarting again, with the same navigation id and IsRedirected;
//   - a render process that exits is replaced by a new one, which the runtime navigates to its
//     own error page (a navigation like any other, failing, with IsErrorPage);
//   - a permission request carries the origin of the page (no path), and the answer is kept in
//     the profile that every web view of the process shares, unless the handler set
//     SavesInProfile to FALSE: a kept answer is given without raising the event again;
//   - the page is drawn at its window's DPI times the user's text scale (FERN_STAND_IN_TEXT_SCALE,
//     1 when unset) while the controller follows the monitor's scale;
//   - each web view has a child window in its parent, and gives it the keyboard focus as the
//     runtime does: on MoveFocus, and when its first navigation completes (a program in front
//     of a real runtime's freshly made web view loses the focus then).
// There is no page: the test plays it over a loopback TCP connection (FERN_STAND_IN_CONTROL,
// a port on 127.0.0.1), one per web view, in tab-separated lines. The stand-in reports what the
// program did (every ExecuteScript text, the navigations and their events, the controller's
// calls) and does what the test says the page or the browser does (see `command`).
// FERN_STAND_IN_CREATION lists what the environment's creations complete with, in turn
// (hexadecimal HRESULTs or the names of the failures the documentation lists: "invalid-state",
// "access-denied", "file-exists", "uninstalled", "fail"; "never" for a completion that never
// comes, "held" for one that succeeds when the test says so); later ones succeed. A held creation
// opens a connection of its own that reports "creation-held" and completes on "complete".
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "webview2_stubs.h"

namespace stand_in {
namespace {

// ---- text ------------------------------------------------------------------------------------

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// A string the caller frees with CoTaskMemFree, as the SDK's getters hand them out.
LPWSTR task_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = L'\0';
  return out;
}

std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(unescape(line.substr(start, tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// ---- the creating thread's message loop --------------------------------------------------------

constexpr UINT run_message = WM_APP + 7;

// How deep the stand-in is in raising events, and whether one of its own posted tasks ran in
// the meantime: then a handler ran a message loop inside the event, which the threading
// documentation does not support.
int raising = 0;
bool ran_inside_handler = false;
// Tells the test, through every web view's connection.
std::function<void()> on_nested;

// Tasks for the thread that created the environment, each delivered by a window message of its
// own, so that whatever else the loop has to do comes in between.
class Later {
 public:
  static Later& on_this_thread() {
    static Later later;
    return later;
  }

  void post(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    if (!PostMessageW(window_, run_message, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
  }

 private:
  Later() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"FernwalkWebView2StandIn";
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, window_class.hInstance, nullptr);
  }
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_message) {
      if (raising > 0) ran_inside_handler = true;
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      if (raising == 0 && ran_inside_handler) {
        ran_inside_handler = false;
        if (on_nested) on_nested();
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  HWND window_ = nullptr;
};

void later(std::function<void()> task) { Later::on_this_thread().post(std::move(task)); }

// ---- the test's connection ---------------------------------------------------------------------

// One web view's line to the test. Without FERN_STAND_IN_CONTROL there is none: the views load
// their pages and nobody plays them.
class Control {
 public:
  using Handler = std::function<void(const std::vector<std::string>&)>;

  explicit Control(Handler on_command) {
    const char* port = std::getenv("FERN_STAND_IN_CONTROL");
    if (port == nullptr) return;
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
      return;
    }
    // The commands are carried out on the window thread, in order, as the page would act.
    auto alive = alive_;
    std::thread([socket = socket_, on_command = std::move(on_command), alive] {
      std::string pending;
      char buffer[4096];
      for (;;) {
        const int got = recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          std::vector<std::string> fields = split_tabs(pending.substr(0, end));
          pending.erase(0, end + 1);
          later([on_command, fields = std::move(fields), alive] {
            if (*alive) on_command(fields);
          });
        }
      }
    }).detach();
  }
  ~Control() {
    *alive_ = false;
    if (socket_ != INVALID_SOCKET) shutdown(socket_, SD_BOTH);
  }

  void report(std::initializer_list<std::string> fields) {
    if (socket_ == INVALID_SOCKET) return;
    std::string line;
    for (const std::string& field : fields) {
      if (!line.empty()) line += '\t';
      line += escape(field);
    }
    line += '\n';
    std::lock_guard<std::mutex> guard(mutex_);
    send(socket_, line.data(), static_cast<int>(line.size()), 0);
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::mutex mutex_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The program's priority class when it asked for the environment: what the browser processes,
// which the runtime starts from that call, would inherit.
DWORD priority_at_environment = 0;

// ---- COM plumbing ----------------------------------------------------------------------------

// Reference counting and QueryInterface for one object behind the interfaces `ids` name.
template <class Base>
class Com : public Base {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || answers(id)) {
      *object = static_cast<Base*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  virtual ~Com() = default;

 protected:
  virtual bool answers(REFIID id) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

// A reference that is released when it goes.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* taken) : p(taken) {}
  Ref(const Ref& other) : p(other.p) {
    if (p) p->AddRef();
  }
  Ref& operator=(const Ref& other) {
    if (other.p) other.p->AddRef();
    if (p) p->Release();
    p = other.p;
    return *this;
  }
  ~Ref() {
    if (p) p->Release();
  }
  static Ref held(T* pointer) {
    if (pointer) pointer->AddRef();
    return Ref(pointer);
  }
  T* operator->() const { return p; }
};

// A list of handlers of one event, as add_/remove_ keep them.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr) return E_INVALIDARG;
    const std::int64_t id = ++next_;
    entries_.emplace_back(id, Ref<Handler>::held(handler));
    if (token != nullptr) token->value = id;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == token.value) {
        entries_.erase(it);
        break;
      }
    }
    return S_OK;
  }
  template <class Sender, class Args>
  void raise(Sender* sender, Args* args) {
    // A handler may remove itself while it runs.
    const auto copy = entries_;
    ++raising;
    for (const auto& entry : copy) entry.second->Invoke(sender, args);
    --raising;
  }
  bool empty() const { return entries_.empty(); }

 private:
  std::int64_t next_ = 0;
  std::vector<std::pair<std::int64_t, Ref<Handler>>> entries_;
};

// ---- event arguments -------------------------------------------------------------------------

class StartingArgs : public Com<ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  StartingArgs(std::wstring uri, UINT64 id, bool redirected)
      : uri_(std::move(uri)), id_(id), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2NavigationStartingEventArgs);
  }

 private:
  std::wstring uri_;
  UINT64 id_;
  bool redirected_;
  BOOL cancel_ = FALSE;
};

class LoadingArgs : public Com<ICoreWebView2ContentLoadingEventArgsStub> {
 public:
  LoadingArgs(bool error_page, UINT64 id) : error_page_(error_page), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = error_page_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2ContentLoadingEventArgs);
  }

 private:
  bool error_page_;
  UINT64 id_;
};

class CompletedArgs : public Com<ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  CompletedArgs(COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id, bool success)
      : status_(status), id_(id), success_(success) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    *value = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2NavigationCompletedEventArgs);
  }

 private:
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
  bool success_;
};

class MessageArgs : public Com<ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = task_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = task_string(L"\"" + text_ + L"\"");  // the tests' texts need no escaping
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = task_string(text_);
    return S_OK;
  }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2WebMessageReceivedEventArgs);
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class NewWindowArgs : public Com<ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  bool handled() const { return handled_ != FALSE; }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2NewWindowRequestedEventArgs);
  }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

class PermissionArgs : public Com<ICoreWebView2PermissionRequestedEventArgs3Stub> {
 public:
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override {
    *value = saves_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves_ = value;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  bool saves_in_profile() const { return saves_ != FALSE; }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2PermissionRequestedEventArgs) ||
           IsEqualIID(id, IID_ICoreWebView2PermissionRequestedEventArgs2) ||
           IsEqualIID(id, IID_ICoreWebView2PermissionRequestedEventArgs3);
  }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // The documentation: TRUE unless the handler says otherwise.
  BOOL saves_ = TRUE;
};

// The answers kept in the profile, by origin and kind: the web views of one process share one
// user-data folder, and so one profile.
std::map<std::pair<std::wstring, int>, COREWEBVIEW2_PERMISSION_STATE> kept_permissions;

// "scheme://host[:port]" of an address: what a permission request names as its requester.
std::wstring origin_of(const std::wstring& address) {
  const std::size_t scheme = address.find(L"://");
  if (scheme == std::wstring::npos) return address;
  return address.substr(0, address.find(L'/', scheme + 3));
}

class FailedArgs : public Com<ICoreWebView2ProcessFailedEventArgsStub> {
 public:
  explicit FailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2ProcessFailedEventArgs);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ---- settings --------------------------------------------------------------------------------

class Settings : public Com<ICoreWebView2SettingsStub> {
 public:
#define STAND_IN_SWITCH(name)                                  \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    *value = name##_;                                          \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    name##_ = value;                                           \
    return S_OK;                                               \
  }                                                            \
  BOOL name##_ = TRUE;
  STAND_IN_SWITCH(IsScriptEnabled)
  STAND_IN_SWITCH(IsWebMessageEnabled)
  STAND_IN_SWITCH(AreDefaultScriptDialogsEnabled)
  STAND_IN_SWITCH(IsStatusBarEnabled)
  STAND_IN_SWITCH(AreDevToolsEnabled)
  STAND_IN_SWITCH(AreDefaultContextMenusEnabled)
  STAND_IN_SWITCH(AreHostObjectsAllowed)
  STAND_IN_SWITCH(IsZoomControlEnabled)
  STAND_IN_SWITCH(IsBuiltInErrorPageEnabled)
#undef STAND_IN_SWITCH

 protected:
  bool answers(REFIID id) const override { return IsEqualIID(id, IID_ICoreWebView2Settings); }
};

// ---- the web view ------------------------------------------------------------------------------

// The function names that the bind scripts of the page-call protocol define, read from their
// text (window.__fernCalls.define('NAME')).
std::vector<std::string> defined_names(const std::vector<std::wstring>& scripts) {
  std::vector<std::string> names;
  const std::string marker = "__fernCalls.define('";
  for (const std::wstring& script : scripts) {
    const std::string text = utf8(script);
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
      const std::size_t start = at + marker.size();
      const std::size_t end = text.find('\'', start);
      if (end != std::string::npos) names.push_back(text.substr(start, end - start));
    }
  }
  return names;
}

// The program's key, which the bind scripts write into every document's announcement
// (post('fern-doc KEY '+id)).
std::string announcement_key(const std::vector<std::wstring>& scripts) {
  const std::string marker = "post('fern-doc ";
  for (const std::wstring& script : scripts) {
    const std::string text = utf8(script);
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) return text.substr(at + marker.size(), 32);
  }
  return {};
}

std::string document_id() {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += hex[random() % 16];
  return id;
}

std::string join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

class WebView;
std::vector<WebView*> live_views;

// The web view's own window inside its parent, where the runtime draws the page.
HWND make_view_window(HWND parent) {
  static const ATOM view_class = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"FernwalkWebView2StandInView";
    return RegisterClassExW(&window_class);
  }();
  return CreateWindowExW(0, MAKEINTATOM(view_class), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                         0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class WebView : public Com<ICoreWebView2Stub> {
 public:
  WebView() : control_([this](const std::vector<std::string>& c) { command(c); }) {
    live_views.push_back(this);
    on_nested = [] {
      for (WebView* view : live_views) view->report({"nested"});
    };
  }
  ~WebView() override { std::erase(live_views, this); }

  void report(std::initializer_list<std::string> fields) { control_.report(fields); }
  void set_window(HWND window) { window_ = window; }
  void close() {
    closed_ = true;
    ++navigation_;  // whatever was under way never finishes
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *settings = settings_.p;
    settings_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = task_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (uri == nullptr) return E_INVALIDARG;
    report({"navigate", utf8(uri)});
    start(uri, false, std::exchange(redirect_next_, {}));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (html == nullptr) return E_INVALIDARG;
    report({"html", utf8(html)});
    start(L"data:text/html;charset=utf-8,", true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    report({"reload"});
    start(source_, false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (script == nullptr) return E_INVALIDARG;
    const std::wstring text = script;
    const std::wstring id = std::to_wstring(++next_script_);
    report({"add-script", utf8(text)});
    // The documentation: the script is added once the completion is delivered, and applies to
    // documents created after that.
    later([this, self = Ref<WebView>::held(this), text, id,
           handler = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::held(
               handler)] {
      scripts_.push_back(text);
      report({"script-added", utf8(id)});
      if (handler.p) handler->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (script == nullptr) return E_INVALIDARG;
    report({"exec", utf8(script)});
    later([handler = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::held(handler)] {
      if (handler.p) handler->Invoke(S_OK, L"null");
    });
    return S_OK;
  }

#define STAND_IN_EVENT(name, handler_type)                                                   \
  HRESULT STDMETHODCALLTYPE add_##name(handler_type* handler, EventRegistrationToken* token) \
      override {                                                                             \
    return name##_.add(handler, token);                                                      \
  }                                                                                          \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {           \
    return name##_.remove(token);                                                            \
  }                                                                                          \
  Handlers<handler_type> name##_;
  STAND_IN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STAND_IN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  STAND_IN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  STAND_IN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  STAND_IN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  STAND_IN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  STAND_IN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
#undef STAND_IN_EVENT

 protected:
  bool answers(REFIID id) const override { return IsEqualIID(id, IID_ICoreWebView2); }

 private:
  // Raises NavigationStarting for navigation `id` to `uri`: false when the program cancelled it.
  bool starting(const std::wstring& uri, UINT64 id, bool redirected) {
    auto* args = new StartingArgs(uri, id, redirected);
    NavigationStarting_.raise(static_cast<ICoreWebView2*>(this), args);
    const bool cancelled = args->cancelled();
    args->Release();
    report({"starting", utf8(uri), cancelled ? "cancelled" : "allowed", std::to_string(id),
            redirected ? "redirected" : ""});
    return !cancelled;
  }

  // A navigation of the top document: the scripts it gets are those added by now. When
  // `redirect` is given, the server answers `uri` with a redirect there.
  void start(const std::wstring& first_uri, bool from_string, const std::wstring& redirect = {}) {
    const UINT64 id = ++navigation_;
    const std::vector<std::wstring> scripts = scripts_;
    later([this, self = Ref<WebView>::held(this), uri = first_uri, id, scripts, from_string,
           redirect]() mutable {
      if (id != navigation_)
        return complete(id, uri, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      bool cancelled = !starting(uri, id, false);
      if (!cancelled && !redirect.empty()) {
        uri = redirect;
        cancelled = !starting(uri, id, true);
      }
      if (cancelled) {
        later([this, self, id, uri] {
          complete(id, uri, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        });
        return;
      }
      const bool web = uri.rfind(L"http://", 0) == 0 || uri.rfind(L"https://", 0) == 0;
      const bool unreachable = web && offline_;
      later([this, self, id, uri, scripts, from_string, unreachable] {
        if (id != navigation_)
          return complete(id, uri, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        // The document is committed: the one on show is gone with its calls.
        source_ = unreachable ? uri : from_string ? L"about:blank" : uri;
        document_.clear();
        names_.clear();
        auto* loading = new LoadingArgs(unreachable, id);
        ContentLoading_.raise(static_cast<ICoreWebView2*>(this), loading);
        loading->Release();
        if (!unreachable) {
          names_ = defined_names(scripts);
          document_ = document_id();
          report({"document", document_, utf8(source_), join(names_)});
          // The injected script announces its document as the document is created, before
          // the page can call anything.
          if (!names_.empty()) {
            post_from_page("fern-doc " + announcement_key(scripts) + " " + document_);
          }
        }
        later([this, self, id, uri, unreachable] {
          complete(id, uri,
                   unreachable ? COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
                               : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        });
      });
    });
  }

  void complete(UINT64 id, const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status,
                bool error_page = false) {
    if (closed_) return;
    const bool success = status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && !error_page;
    auto* args = new CompletedArgs(status, id, success);
    NavigationCompleted_.raise(static_cast<ICoreWebView2*>(this), args);
    args->Release();
    report({"completed", utf8(uri), std::to_string(static_cast<int>(status))});
    if (!focused_once_ && window_ != nullptr) {
      focused_once_ = true;
      SetFocus(window_);
    }
  }

  // The new render process shows the runtime's error page: a navigation of the runtime's own, of
  // the address that was shown, that fails. With `at_once` it runs here; else from the loop,
  // where whatever the program asked for meanwhile replaces it.
  void show_error_page(bool at_once) {
    const UINT64 id = ++navigation_;
    const std::wstring uri = source_;
    report({"error-page", utf8(uri)});
    auto steps = [this, self = Ref<WebView>::held(this), id, uri] {
      if (id != navigation_)
        return complete(id, uri, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      starting(uri, id, false);
      auto* loading = new LoadingArgs(true, id);
      ContentLoading_.raise(static_cast<ICoreWebView2*>(this), loading);
      loading->Release();
      complete(id, uri, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, true);
    };
    if (at_once) {
      steps();
    } else {
      later(steps);
    }
  }

  void post_from_page(const std::string& text) {
    if (closed_) return;
    auto* args = new MessageArgs(source_, wide(text));
    WebMessageReceived_.raise(static_cast<ICoreWebView2*>(this), args);
    args->Release();
  }

  // What the test says the page or the browser does:
  //   call ID NAME ARGS   the page calls window.NAME with the JSON array ARGS (reply: "exec")
  //   post TEXT           the page posts TEXT as it is
  //   go URI [TO]         the page navigates itself (a link), and the server redirects to TO
  //   redirect TO         the server answers the program's next navigation with a redirect to TO
  //   open URI            the page asks for a new window
  //   fail KIND [first]   a browser process fails (COREWEBVIEW2_PROCESS_FAILED_KIND); when the
  //                       render process exited, the runtime's error page follows the event,
  //                       or with "first" comes and fails before it
  //   permission KIND     the page asks for a permission (reported with the answer)
  //   offline 0|1         web addresses cannot be reached while 1
  void command(const std::vector<std::string>& fields) {
    const std::string& what = fields[0];
    const auto field = [&fields](std::size_t i) { return i < fields.size() ? fields[i] : ""; };
    if (what == "call") {
      bool defined = false;
      for (const std::string& name : names_) defined = defined || name == field(2);
      if (!defined || document_.empty()) {
        report({"undefined", field(1), field(2)});
        return;
      }
      post_from_page("fern-call " + document_ + " " + field(1) + " " + field(2) + " " + field(3));
    } else if (what == "post") {
      post_from_page(field(1));
    } else if (what == "go") {
      start(wide(field(1)), false, wide(field(2)));
    } else if (what == "redirect") {
      redirect_next_ = wide(field(1));
    } else if (what == "open") {
      auto* args = new NewWindowArgs(wide(field(1)));
      NewWindowRequested_.raise(static_cast<ICoreWebView2*>(this), args);
      report({"new-window", field(1), args->handled() ? "handled" : "unhandled"});
      args->Release();
    } else if (what == "fail") {
      const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::atoi(field(1).c_str()));
      if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        // The page is gone; the source stays as it was.
        document_.clear();
        names_.clear();
      }
      const bool error_page = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
                              settings_->IsBuiltInErrorPageEnabled_ != FALSE;
      if (error_page && field(2) == "first") show_error_page(true);
      auto* args = new FailedArgs(kind);
      ProcessFailed_.raise(static_cast<ICoreWebView2*>(this), args);
      args->Release();
      report({"failed", field(1), ProcessFailed_.empty() ? "unheard" : "heard"});
      if (error_page && field(2) != "first") show_error_page(false);
    } else if (what == "permission") {
      const auto kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(std::atoi(field(1).c_str()));
      const std::wstring origin = origin_of(source_);
      const auto kept = kept_permissions.find({origin, static_cast<int>(kind)});
      if (kept != kept_permissions.end()) {
        report({"permission", field(1), std::to_string(static_cast<int>(kept->second)), "kept"});
        return;
      }
      auto* args = new PermissionArgs(origin, kind);
      PermissionRequested_.raise(static_cast<ICoreWebView2*>(this), args);
      if (args->state() != COREWEBVIEW2_PERMISSION_STATE_DEFAULT && args->saves_in_profile()) {
        kept_permissions[{origin, static_cast<int>(kind)}] = args->state();
      }
      report({"permission", field(1), std::to_string(static_cast<int>(args->state())),
              PermissionRequested_.empty() ? "unheard" : "heard"});
      args->Release();
    } else if (what == "offline") {
      offline_ = field(1) == "1";
    }
  }

  Control control_;
  Ref<Settings> settings_{new Settings()};
  HWND window_ = nullptr;
  bool focused_once_ = false;
  bool closed_ = false;
  bool offline_ = false;
  std::wstring redirect_next_;  // where the program's next navigation is redirected, if set
  UINT64 navigation_ = 0;
  int next_script_ = 0;
  std::vector<std::wstring> scripts_;
  std::wstring source_ = L"about:blank";
  std::string document_;
  std::vector<std::string> names_;
};

// ---- the controller ----------------------------------------------------------------------------

// The user's text scale, which Windows applies to the page on top of the monitor's scale.
double text_scale() {
  const char* text = std::getenv("FERN_STAND_IN_TEXT_SCALE");
  const double scale = text != nullptr ? std::atof(text) : 1.0;
  return scale > 0 ? scale : 1.0;
}

class Controller : public Com<ICoreWebView2Controller3Stub> {
 public:
  Controller(HWND parent, int number)
      : parent_(parent), window_(make_view_window(parent)), view_(new WebView()) {
    view_->set_window(window_);
    wchar_t name[128] = {};
    GetClassNameW(parent, name, 128);
    // The background colour the web view starts with, as the documentation says it is read
    // when the controller is made.
    wchar_t background[32] = {};
    GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background, 32);
    view_->report({"view", std::to_string(number), utf8(name),
                   std::to_string(priority_at_environment), utf8(background)});
    follow_monitor_scale();
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *view = view_.p;
    view_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
    view_->report({"visible", visible ? "1" : "0"});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    view_->report({"bounds", std::to_string(bounds.left), std::to_string(bounds.top),
                   std::to_string(bounds.right), std::to_string(bounds.bottom)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    *zoom = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    zoom_ = zoom;
    view_->report({"zoom", std::to_string(zoom)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    SetFocus(window_);
    view_->report({"focus"});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    RECT place{};
    GetWindowRect(parent_, &place);
    view_->report({"parent-moved", std::to_string(place.left), std::to_string(place.top)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!closed_) {
      view_->close();
      view_->set_window(nullptr);
      DestroyWindow(window_);
    }
    closed_ = true;
    view_->report({"closed"});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override {
    *scale = scale_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
    if (scale <= 0) return E_INVALIDARG;
    scale_ = scale;
    view_->report({"scale", std::to_string(scale)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override {
    *value = detect_monitor_scale_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override {
    detect_monitor_scale_ = value;
    view_->report({"detect-monitor-scale", value ? "1" : "0"});
    if (value) follow_monitor_scale();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    // The documentation allows only opaque or fully transparent colours.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    background_ = color;
    view_->report({"background", std::to_string(color.A)});
    return S_OK;
  }

 protected:
  bool answers(REFIID id) const override {
    return IsEqualIID(id, IID_ICoreWebView2Controller) ||
           IsEqualIID(id, IID_ICoreWebView2Controller2) ||
           IsEqualIID(id, IID_ICoreWebView2Controller3);
  }

 private:
  // What the runtime draws at while it follows the monitor: its DPI, and the text scale on top.
  void follow_monitor_scale() {
    if (!detect_monitor_scale_) return;
    const UINT dpi = GetDpiForWindow(parent_);
    scale_ = (dpi > 0 ? dpi : 96) / 96.0 * text_scale();
    view_->report({"scale", std::to_string(scale_)});
  }

  HWND parent_;
  HWND window_;
  Ref<WebView> view_;
  bool closed_ = false;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  double zoom_ = 1.0;
  double scale_ = 1.0;
  BOOL detect_monitor_scale_ = TRUE;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

// ---- the environment -------------------------------------------------------------------------

int next_view_number() {
  static int number = 0;
  return ++number;
}

class Environment : public Com<ICoreWebView2EnvironmentStub> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    later([parent, handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::held(
                       handler)] {
      auto* controller = new Controller(parent, next_view_number());
      handler->Invoke(S_OK, controller);
      controller->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = task_string(L"0.0.0.0 stand-in");
    return S_OK;
  }

 protected:
  bool answers(REFIID id) const override { return IsEqualIID(id, IID_ICoreWebView2Environment); }
};

// What the next environment creation completes with: S_OK, a failure, or nothing ever.
struct Outcome {
  bool never = false;
  bool held = false;
  HRESULT result = S_OK;
};

Outcome next_creation_outcome() {
  static std::mutex mutex;
  static std::deque<Outcome> outcomes = [] {
    std::deque<Outcome> list;
    const char* text = std::getenv("FERN_STAND_IN_CREATION");
    std::string rest = text != nullptr ? text : "";
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string item = rest.substr(0, comma);
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      Outcome outcome;
      if (item == "never") {
        outcome.never = true;
      } else if (item == "held") {
        outcome.held = true;
      } else if (item == "invalid-state") {
        outcome.result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      } else if (item == "access-denied") {
        outcome.result = E_ACCESSDENIED;
      } else if (item == "file-exists") {
        outcome.result = HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
      } else if (item == "uninstalled") {
        outcome.result = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
      } else if (item == "fail") {
        outcome.result = E_FAIL;
      } else {
        outcome.result = static_cast<HRESULT>(std::strtoul(item.c_str(), nullptr, 16));
      }
      list.push_back(outcome);
    }
    return list;
  }();
  std::lock_guard<std::mutex> guard(mutex);
  if (outcomes.empty()) return {};
  const Outcome outcome = outcomes.front();
  outcomes.pop_front();
  return outcome;
}

}  // namespace
}  // namespace stand_in

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace stand_in;
  if (handler == nullptr) return E_POINTER;
  priority_at_environment = GetPriorityClass(GetCurrentProcess());
  const Outcome outcome = next_creation_outcome();
  if (outcome.never) return S_OK;
  const auto complete =
      [outcome,
       handler = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::held(handler)] {
        if (FAILED(outcome.result)) {
          handler->Invoke(outcome.result, nullptr);
          return;
        }
        auto* environment = new Environment();
        handler->Invoke(S_OK, environment);
        environment->Release();
      };
  if (outcome.held) {
    // As slow as the test wants: the line lives as long as the process, and its command is
    // carried out from this thread's loop (whose window is made here, not on the line's
    // reader), once.
    Later::on_this_thread();
    auto done = std::make_shared<bool>(false);
    auto* line = new Control([complete, done](const std::vector<std::string>& command) {
      if (!*done && !command.empty() && command[0] == "complete") {
        *done = true;
        complete();
      }
    });
    line->report({"creation-held"});
    return S_OK;
  }
  later(complete);
  return S_OK;
}
