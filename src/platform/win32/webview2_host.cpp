#include "platform/win32/webview2_host.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/task_queue.h"
#include "foundation/files.h"
#include "foundation/processes.h"
#include "foundation/utf16.h"
#include "platform/win32/webview2_handlers.h"
#include "platform/win32/webview2_loader.h"
#include "platform/win32/win32_window.h"

namespace fernwalk {

namespace {

constexpr wchar_t tasks_class[] = L"FernwalkWebViewTasks";
constexpr UINT wake_message = WM_APP + 1;
constexpr wchar_t background_variable[] = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";
constexpr DWORD longest_data_folder = 260;

std::u16string wide(const std::string& text) { return utf8_to_wide(text, InvalidUnicode::Replace); }
const wchar_t* system_text(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::string system_sentence(HRESULT result) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) {
    text = wide_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(message), length),
                        InvalidUnicode::Replace);
  }
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// A web view that is being made: its completion handlers carry it from one step to the next.
struct Creation {
  HWND parent = nullptr;
  WebView2Options options;
  WebView2Created done;
  std::shared_ptr<WebView2Tasks> tasks;
  CreateWebView2Environment create_environment = nullptr;
  // Each attempt's handlers carry its number: the completion of an attempt that was given up
  // on is dropped.
  int attempts = 0;
  bool finished = false;

  // Hands the outcome to `done` through the task queue, once; a later outcome is dropped.
  void finish(std::unique_ptr<WebView2BrowserHost> host, WebView2Failure failure) {
    if (finished) return;
    finished = true;
    // The variable only has to last until the web view has read it.
    if (options.minimap) SetEnvironmentVariableW(background_variable, nullptr);
    auto outcome = std::make_shared<std::unique_ptr<WebView2BrowserHost>>(std::move(host));
    // The report keeps the queue alive until it has run: without a host nothing else does.
    tasks->post([done = std::move(done), outcome, failure = std::move(failure), queue = tasks] {
      done(std::move(*outcome), failure);
    });
  }

  // A step failed with `result`: the creation starts again when that may help, else it ends.
  void failed(HRESULT result, const std::shared_ptr<Creation>& self);
  // One attempt: the environment, then the controller.
  void start(const std::shared_ptr<Creation>& self);
};

template <class Interface, const IID& interface_id>
class CreationStep : public Handler<Interface, interface_id> {
 public:
  CreationStep(std::shared_ptr<Creation> creation, int attempt)
      : creation_(std::move(creation)), attempt_(attempt) {}

 protected:
  // The body of `Invoke`: an exception ends the creation with it as the reason, and goes no
  // further into the web view's frames.
  template <class Body>
  HRESULT guarded(const char* what, Body&& body) noexcept {
    std::string reason;
    try {
      return body();
    } catch (const std::exception& error) {
      reason = error.what();
    } catch (...) {
      reason = "an exception of unknown type";
    }
    log_invoke_failure(what, reason.c_str());
    try {
      creation_->finish(nullptr, WebView2Failure{std::string(what) + " failed: " + reason, false});
    } catch (...) {
      log_invoke_failure(what, "and its outcome could not be reported");
    }
    return S_OK;
  }

  std::shared_ptr<Creation> creation_;
  int attempt_;
};

// Registers `handler` with `add` and lets go of the creator's reference: from then on the web
// view keeps it as long as it needs it.
template <class HandlerType, class Interface, class Add>
void attach(ICoreWebView2* webview, Add add, const std::shared_ptr<WebView2Shared>& shared) {
  auto* handler = new HandlerType(shared);
  EventRegistrationToken token{};
  (webview->*add)(static_cast<Interface*>(handler), &token);
  handler->Release();
}

void attach_handlers(ICoreWebView2* webview, const std::shared_ptr<WebView2Shared>& shared) {
  // Both web views hear all six events: the mini-map's too must replace a dead renderer, and
  // answer a permission request itself (it can never take the focus for the runtime's prompt).
  attach<NavStarting, ICoreWebView2NavigationStartingEventHandler>(
      webview, &ICoreWebView2::add_NavigationStarting, shared);
  attach<NewWindow, ICoreWebView2NewWindowRequestedEventHandler>(
      webview, &ICoreWebView2::add_NewWindowRequested, shared);
  attach<NavCompleted, ICoreWebView2NavigationCompletedEventHandler>(
      webview, &ICoreWebView2::add_NavigationCompleted, shared);
  attach<ContentLoading, ICoreWebView2ContentLoadingEventHandler>(
      webview, &ICoreWebView2::add_ContentLoading, shared);
  attach<Permission, ICoreWebView2PermissionRequestedEventHandler>(
      webview, &ICoreWebView2::add_PermissionRequested, shared);
  attach<ProcessFailed, ICoreWebView2ProcessFailedEventHandler>(
      webview, &ICoreWebView2::add_ProcessFailed, shared);
  attach<PageMessageReceived, ICoreWebView2WebMessageReceivedEventHandler>(
      webview, &ICoreWebView2::add_WebMessageReceived, shared);
}

void apply_settings(ICoreWebView2* webview, bool minimap) {
  ICoreWebView2Settings* settings = nullptr;
  if (FAILED(webview->get_Settings(&settings)) || settings == nullptr) return;
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);  // the bound functions travel as web messages
  if (minimap) settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->Release();
}

// The page drawn at `window`'s DPI and nothing else: the runtime stops following the monitor's
// scale, which carries the user's text scale too. A runtime older than the interface keeps
// drawing as it does.
void draw_at_window_dpi(ICoreWebView2Controller* controller, HWND window) {
  ICoreWebView2Controller3* scaled = nullptr;
  if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller3,
                                        reinterpret_cast<void**>(&scaled))) ||
      scaled == nullptr) {
    return;
  }
  const std::uint32_t dpi = monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  scaled->put_ShouldDetectMonitorScaleChanges(FALSE);
  scaled->put_RasterizationScale(dpi / 96.0);
  scaled->Release();
}

class ControllerCreated
    : public CreationStep<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
 public:
  using CreationStep::CreationStep;

  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) override {
    return guarded("ControllerCreated", [&]() -> HRESULT {
      if (creation_->finished || attempt_ != creation_->attempts) {
        if (controller != nullptr) controller->Close();
        return S_OK;
      }
      if (FAILED(result) || controller == nullptr) {
        creation_->failed(FAILED(result) ? result : E_FAIL, creation_);
        return S_OK;
      }
      ICoreWebView2* webview = nullptr;
      const HRESULT got = controller->get_CoreWebView2(&webview);
      if (FAILED(got) || webview == nullptr) {
        controller->Close();
        creation_->failed(FAILED(got) ? got : E_NOINTERFACE, creation_);
        return S_OK;
      }
      const bool minimap = creation_->options.minimap;
      if (minimap) {
        ICoreWebView2Controller2* controller2 = nullptr;
        if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                 reinterpret_cast<void**>(&controller2))) &&
            controller2 != nullptr) {
          controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
          controller2->Release();
        }
      }
      auto shared = std::make_shared<WebView2Shared>();
      attach_handlers(webview, shared);
      apply_settings(webview, minimap);
      controller->AddRef();
      auto host = std::make_unique<WebView2BrowserHost>(
          creation_->parent, creation_->tasks, controller, webview, std::move(shared), minimap);
      host->fit_to_parent();
      creation_->finish(std::move(host), WebView2Failure{});
      return S_OK;
    });
  }
};

class EnvironmentCreated
    : public CreationStep<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
 public:
  using CreationStep::CreationStep;

  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) override {
    return guarded("EnvironmentCreated", [&]() -> HRESULT {
      if (creation_->finished || attempt_ != creation_->attempts) return S_OK;
      if (FAILED(result) || environment == nullptr) {
        creation_->failed(FAILED(result) ? result : E_FAIL, creation_);
        return S_OK;
      }
      auto* next = new ControllerCreated(creation_, attempt_);
      const HRESULT started = environment->CreateCoreWebView2Controller(creation_->parent, next);
      next->Release();
      if (FAILED(started)) creation_->failed(started, creation_);
      return S_OK;
    });
  }
};

void Creation::failed(HRESULT result, const std::shared_ptr<Creation>& self) {
  if (finished) return;
  if (webview2_failure_is_passing(result) && attempts < webview2_creation_attempts) {
    write_log("WebView2 could not be made (" + webview2_error_text(result) + "); trying again");
    // From the loop, after a while: what made it fail (a browser still closing) takes time to
    // pass, and the runtime gets done meanwhile whatever it still has to do.
    tasks->post_after(webview2_retry_delay_ms(attempts), [self] { self->start(self); });
    return;
  }
  finish(nullptr, WebView2Failure{webview2_error_text(result), webview2_runtime_missing(result)});
}

void Creation::start(const std::shared_ptr<Creation>& self) {
  if (finished) return;
  ++attempts;
  auto* handler = new EnvironmentCreated(self, attempts);
  HRESULT started = E_FAIL;
  try {
    started = create_environment(nullptr, system_text(wide(webview2_user_data_folder())), nullptr,
                                 handler);
  } catch (...) {
    started = E_UNEXPECTED;
  }
  handler->Release();
  // Without a runtime the loader fails here and never calls the handler.
  if (FAILED(started)) failed(started, self);
}

}  // namespace

std::uint32_t webview2_retry_delay_ms(int failed_attempts) {
  constexpr std::uint32_t first = 500;
  constexpr std::uint32_t longest = 4000;
  std::uint32_t delay = first;
  for (int i = 1; i < failed_attempts && delay < longest; ++i) delay *= 2;
  return delay < longest ? delay : longest;
}

bool webview2_runtime_missing(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

bool webview2_failure_is_passing(HRESULT result) {
  return !webview2_runtime_missing(result) && result != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) &&
         result != E_ABORT;
}

// ---- the task queue ------------------------------------------------------------------------

struct WebView2Tasks::Queue {
  TaskQueue tasks;
  std::mutex mutex;  // guards what follows
  // Tasks waiting for their timer, by the timer's id.
  std::map<UINT_PTR, std::function<void()>> delayed;
  UINT_PTR next_timer = 1;
  HWND window = nullptr;
};

std::shared_ptr<WebView2Tasks> WebView2Tasks::create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = tasks_class;
  // A second registration fails harmlessly: the class is the same.
  RegisterClassExW(&window_class);

  std::shared_ptr<WebView2Tasks> tasks(new WebView2Tasks());
  tasks->queue_ = std::make_shared<Queue>();
  HWND window =
      CreateWindowExW(0, tasks_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tasks.get()));
  tasks->queue_->window = window;
  return tasks;
}

WebView2Tasks::~WebView2Tasks() {
  HWND window = nullptr;
  std::map<UINT_PTR, std::function<void()>> delayed;
  {
    std::lock_guard<std::mutex> guard(queue_->mutex);
    window = queue_->window;
    queue_->window = nullptr;
    delayed.swap(queue_->delayed);
  }
  queue_->tasks.close();
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

void WebView2Tasks::post(std::function<void()> task) {
  if (queue_->tasks.push(std::move(task)) != TaskQueue::Pushed::wake) return;
  std::lock_guard<std::mutex> guard(queue_->mutex);
  if (queue_->window != nullptr) PostMessageW(queue_->window, wake_message, 0, 0);
}

void WebView2Tasks::post_after(std::uint32_t delay_ms, std::function<void()> task) {
  std::lock_guard<std::mutex> guard(queue_->mutex);
  if (queue_->window == nullptr) return;
  const UINT_PTR id = queue_->next_timer++;
  if (SetTimer(queue_->window, id, delay_ms, nullptr) != 0) {
    queue_->delayed.emplace(id, std::move(task));
  }
}

void WebView2Tasks::run_pending() {
  // The last task may hold the last reference to this object: the queue stays alive for the
  // batch, and stops it when this object has gone.
  const std::shared_ptr<Queue> queue = queue_;
  queue->tasks.run_batch();
}

LRESULT CALLBACK WebView2Tasks::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == wake_message) {
    auto* tasks = reinterpret_cast<WebView2Tasks*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tasks != nullptr) tasks->run_pending();
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(window, wparam);
    auto* tasks = reinterpret_cast<WebView2Tasks*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tasks == nullptr) return 0;
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> guard(tasks->queue_->mutex);
      const auto found = tasks->queue_->delayed.find(wparam);
      if (found == tasks->queue_->delayed.end()) return 0;
      task = std::move(found->second);
      tasks->queue_->delayed.erase(found);
    }
    // As in run_pending, the task may hold the last reference to this queue.
    task();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---- the host ------------------------------------------------------------------------------

WebView2BrowserHost::WebView2BrowserHost(HWND parent, std::shared_ptr<WebView2Tasks> tasks,
                                         ICoreWebView2Controller* controller,
                                         ICoreWebView2* webview,
                                         std::shared_ptr<WebView2Shared> shared,
                                         bool window_dpi_scale)
    : parent_(parent),
      tasks_(std::move(tasks)),
      controller_(controller),
      webview_(webview),
      shared_(std::move(shared)),
      window_dpi_scale_(window_dpi_scale) {}

WebView2BrowserHost::~WebView2BrowserHost() {
  shared_->events = nullptr;
  shared_->receiver = nullptr;
  shared_->held_navigation = nullptr;
  controller_->Close();
  webview_->Release();
  controller_->Release();
}

void WebView2BrowserHost::fit_to_parent() {
  RECT bounds{};
  GetClientRect(parent_, &bounds);
  controller_->put_Bounds(bounds);
  if (window_dpi_scale_) draw_at_window_dpi(controller_, parent_);
  // The web view's own pop-ups (a <select>'s list, a date picker) are windows of their own,
  // placed from where the web view believes its window is.
  controller_->NotifyParentWindowPositionChanged();
}

void WebView2BrowserHost::post_to_page(const std::string& script) {
  webview_->ExecuteScript(system_text(wide(script)), nullptr);
}

void WebView2BrowserHost::dispatch(std::function<void()> task) { tasks_->post(std::move(task)); }

std::string WebView2BrowserHost::source_url() const {
  LPWSTR source = nullptr;
  if (FAILED(webview_->get_Source(&source))) return {};
  return take_webview2_string(source);
}

// The load in progress, if any, ends replaced: its end must not count as the new one's. Marked
// before the call, in case the web view starts the new navigation inside it.
void WebView2BrowserHost::navigate(const std::string& address) {
  start_navigation(
      [webview = webview_, address] { return webview->Navigate(system_text(wide(address))); });
}

void WebView2BrowserHost::set_html(const std::string& html) {
  start_navigation(
      [webview = webview_, html] { return webview->NavigateToString(system_text(wide(html))); });
}

// A document made before the bound functions' scripts are in place would have none of them: the
// navigation waits until their additions have completed.
void WebView2BrowserHost::start_navigation(std::function<HRESULT()> navigation) {
  shared_->navigation_requested = true;
  const std::shared_ptr<WebView2Shared> shared = shared_;
  auto go = [shared, navigation = std::move(navigation)] {
    shared->navigation_requested = true;
    if (FAILED(navigation())) shared->navigation_requested = false;
  };
  if (shared_->scripts_being_added > 0) {
    shared_->held_navigation = std::move(go);
    return;
  }
  go();
}

void WebView2BrowserHost::add_document_script(const std::string& script) {
  auto* added = new ScriptAdded(shared_);
  if (SUCCEEDED(webview_->AddScriptToExecuteOnDocumentCreated(system_text(wide(script)), added))) {
    ++shared_->scripts_being_added;
  }
  added->Release();
}

void WebView2BrowserHost::set_receiver(PageReceiver& receiver) { shared_->receiver = &receiver; }

void WebView2BrowserHost::set_events(WebViewEvents& events) { shared_->events = &events; }

void WebView2BrowserHost::set_visible(bool visible) {
  controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebView2BrowserHost::focus() {
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2BrowserHost::set_zoom(double factor) { controller_->put_ZoomFactor(factor); }

std::optional<double> WebView2BrowserHost::zoom() const {
  double factor = 0;
  if (FAILED(controller_->get_ZoomFactor(&factor)) || factor <= 0) return std::nullopt;
  return factor;
}

void WebView2BrowserHost::find_web_rtc(std::function<void(const WebRtcSupport&)> answer) {
  if (answer) answer({true, "WebView2"});
}

// ---- creation ------------------------------------------------------------------------------

std::string webview2_user_data_folder() {
  wchar_t variable[longest_data_folder + 1] = {};
  const DWORD length =
      GetEnvironmentVariableW(L"FERN_WEBVIEW_DATA", variable, longest_data_folder + 1);
  if (length > 0 && length <= longest_data_folder) {
    return wide_to_utf8(reinterpret_cast<const char16_t*>(variable), InvalidUnicode::Replace);
  }
  std::string roaming;
  wchar_t* folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)) &&
      folder != nullptr) {
    roaming = wide_to_utf8(reinterpret_cast<const char16_t*>(folder), InvalidUnicode::Replace);
  }
  if (folder != nullptr) CoTaskMemFree(folder);
  std::string program_name = current_program_path();
  program_name.erase(0, program_name.find_last_of("\\/") + 1);
  if (program_name.empty()) program_name = "Fernwalk.exe";
  return join_path(roaming, program_name);
}

std::string webview2_error_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
  // What the loader says when it finds no runtime, and the one failure that a second web view
  // of the program could cause.
  if (webview2_runtime_missing(result)) {
    return std::string("no WebView2 Runtime is installed (error ") + code + ")";
  }
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
    return std::string(
               "the browser data folder is in use by web views with other settings (error ") +
           code + ")";
  }
  const std::string sentence = system_sentence(result);
  if (sentence.empty()) return std::string("error ") + code;
  return sentence + " (error " + code + ")";
}

void create_webview2(HWND parent, const WebView2Options& options, WebView2Created done) {
  auto creation = std::make_shared<Creation>();
  creation->parent = parent;
  creation->options = options;
  creation->done = std::move(done);
  creation->tasks = WebView2Tasks::create();
  if (!creation->tasks) {
    // Without a window of its own there is no way back to the message loop.
    creation->done(
        nullptr,
        WebView2Failure{"cannot make the web view's message window: " + last_error_text(), false});
    return;
  }

  std::string error;
  creation->create_environment = load_webview2_loader(options.loader_folder, error);
  if (creation->create_environment == nullptr) {
    // The loader could not be placed or loaded: no runtime would mend that.
    creation->finish(nullptr, WebView2Failure{error, false});
    return;
  }
  // A transparent page needs the variable while the web view is made, before any colour of
  // the controller's own can be set; finish takes it away again.
  if (options.minimap) SetEnvironmentVariableW(background_variable, L"00000000");
  creation->tasks->post_after(webview2_creation_timeout_ms, [creation] {
    creation->finish(nullptr,
                     WebView2Failure{"the WebView2 Runtime did not make the web view in " +
                                         std::to_string(webview2_creation_timeout_ms / 1000) + " s",
                                     false});
  });
  creation->start(creation);
}

}  // namespace fernwalk
