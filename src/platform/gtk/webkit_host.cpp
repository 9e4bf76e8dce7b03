#include "platform/gtk/webkit_host.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <map>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/json.h"

namespace fernwalk {

namespace {

// How often a web process that stays unresponsive is reported again.
constexpr unsigned unresponsive_repeat_ms = 5000;

std::string text_or_empty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// One WebKit context per data folder: two contexts on one folder would fight over its files.
// They live as long as the process.
WebKitWebContext* context_for(const std::string& data_folder) {
  static std::map<std::string, WebKitWebContext*> contexts;
  auto found = contexts.find(data_folder);
  if (found != contexts.end()) return found->second;

  WebKitWebsiteDataManager* manager = nullptr;
  if (data_folder.empty()) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    gchar* cache = g_build_filename(data_folder.c_str(), "cache", nullptr);
    manager = webkit_website_data_manager_new("base-data-directory", data_folder.c_str(),
                                              "base-cache-directory", cache, nullptr);
    g_free(cache);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // WebKit takes no disk cache size; its cache models size the cache from the free disk space.
  // The document-browser model keeps the smallest cache that is still a cache (tens of MB; the
  // document-viewer model keeps none at all).
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  contexts.emplace(data_folder, context);
  return context;
}

PermissionKind permission_kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::camera;
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::microphone;
    return PermissionKind::unknown;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard_read;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  return PermissionKind::unknown;
}

// A content rule's pattern for the addresses that start with `prefix`: its characters taken
// literally.
std::string literal_prefix_pattern(std::string_view prefix) {
  std::string pattern = "^";
  for (const char c : prefix) {
    if (std::string_view(".*+?^$|()[]{}\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

void add_top_document_rule(JsonWriter& rules, std::string_view pattern, const char* action) {
  rules.begin_object().key("trigger").begin_object();
  rules.key("url-filter").value_string(pattern);
  // Compared as the program compares addresses with the site's: byte for byte.
  rules.key("url-filter-is-case-sensitive").value_bool(true);
  rules.key("resource-type").begin_array().value_string("document").end_array();
  rules.key("load-context").begin_array().value_string("top-frame").end_array();
  rules.end_object();
  rules.key("action").begin_object().key("type").value_string(action).end_object();
  rules.end_object();
}

// WebKit's content rules that block every top-frame document but those the program's policy lets
// in: addresses under `prefix`, about:blank and data:.
std::string top_document_rules(const std::string& prefix) {
  JsonWriter rules;
  rules.begin_array();
  // Every top-frame document is blocked, then the allowed ones are let through again.
  add_top_document_rule(rules, ".*", "block");
  for (const std::string_view allowed :
       {std::string_view(prefix), std::string_view("about:blank"), std::string_view("data:")}) {
    add_top_document_rule(rules, literal_prefix_pattern(allowed), "ignore-previous-rules");
  }
  rules.end_array();
  return rules.take();
}

// A plain click on a link to another site becomes a request for a new window, which goes where
// every new window of the page goes (the player's browser), instead of a navigation of the top
// document. WebKit stops the page's own requests in flight as soon as its top document sets off
// elsewhere, even when the content rules then refuse it; a click taken here never sets off.
// What the page handles itself, other frames' links and links with a target, modifier keys or a
// download are left to the page and to WebKit.
std::string foreign_link_script(const std::string& prefix) {
  return "(function () {\n"
         "const site = " +
         json_string(prefix) +
         ";\n"
         "addEventListener('click', function (e) {\n"
         "  if (e.defaultPrevented || e.button !== 0) return;\n"
         "  if (e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;\n"
         "  const link = e.composedPath().find(function (node) {\n"
         "    return node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement;\n"
         "  });\n"
         "  if (!link || !link.href || link.hasAttribute('download')) return;\n"
         "  const target = (link.getAttribute('target') || '').toLowerCase();\n"
         "  if (!['', '_self', '_top', '_parent'].includes(target)) return;\n"
         "  if (!/^https?:/i.test(link.href) || link.href.startsWith(site)) return;\n"
         "  e.preventDefault();\n"
         "  window.open(link.href, '_blank');\n"
         "});\n"
         "})();\n";
}

}  // namespace

std::int32_t web_error_status_of(const GError* error) {
  if (error == nullptr) return 16;
  if ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
      (error->domain == WEBKIT_POLICY_ERROR &&
       error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)) {
    return web_error_operation_canceled;
  }
  if (error->domain == G_RESOLVER_ERROR) return 13;
  if (error->domain == G_TLS_ERROR) return 5;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return 12;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return 6;
      case G_IO_ERROR_TIMED_OUT: return 7;
      case G_IO_ERROR_CONNECTION_CLOSED: return 10;  // also "broken pipe"
      default: break;
    }
  }
  return 16;
}

struct WebKitBrowserHost::Signals {
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        // Raised for the page's frames as much as for the page, with nothing to tell them
        // apart: the page's own navigations are reported when they start (load-changed is
        // the page's alone), its frames' when their document arrives.
        return FALSE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string address =
            text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        if (self->events_ != nullptr) self->events_->new_window_requested(address);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const std::string address = text_or_empty(
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
          // The page's navigation has not been reported yet if its address never changed (a
          // reload): it is, before anything of it is shown.
          // One already refused (and let through by no content rules) goes no further either.
          if (!self->refused_ && (!self->unreported_ || self->report_navigation(address))) {
            return FALSE;
          }
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        if (self->events_ == nullptr || self->events_->navigation_starting({address, false})) {
          return FALSE;  // WebKit's own handling
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    const std::string address =
        text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (self->events_ != nullptr) self->events_->new_window_requested(address);
    return nullptr;  // no window, ever
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->provisional_ = true;
        self->failed_ = false;
        self->refused_ = false;
        // The view's address is already that of a load the program asked for; one the page
        // started itself gets its address just after this signal (notify::uri).
        if (self->load_requested_) {
          self->load_requested_ = false;
          self->report_navigation_or_stop(view);
        } else {
          self->unreported_ = true;
        }
        break;
      case WEBKIT_LOAD_REDIRECTED: self->unreported_ = true; break;
      case WEBKIT_LOAD_COMMITTED:
        self->provisional_ = false;
        self->source_url_ = text_or_empty(webkit_web_view_get_uri(view));
        if (self->receiver_ != nullptr) self->receiver_->document_replaced();
        if (self->events_ != nullptr) self->events_->content_loading();
        break;
      case WEBKIT_LOAD_FINISHED:
        self->provisional_ = false;
        if (self->failed_) {
          self->failed_ = false;  // reported by load-failed already
        } else {
          const std::string address = text_or_empty(webkit_web_view_get_uri(view));
          if (!address.empty()) self->source_url_ = address;
          if (self->events_ != nullptr) self->events_->navigation_completed({true, 0});
          self->document_loaded_ = true;
          self->probe_web_rtc();
        }
        break;
    }
  }

  static void web_rtc_probed(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
      // Cancelled: the host is gone. Otherwise the document went away first: the next one
      // is asked.
      const bool host_gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_clear_error(&error);
      if (!host_gone) g_clear_object(&static_cast<WebKitBrowserHost*>(data)->web_rtc_probe_);
      return;
    }
    auto* self = static_cast<WebKitBrowserHost*>(data);
    const bool available = jsc_value_to_boolean(value) != FALSE;
    // WebKit lets go of the script context it made for the answer some seconds later, and
    // JavaScriptCore's teardown of a context trips UBSan's vptr check (the library's objects
    // seen through our own instantiation of shared_ptr), which ends a sanitizer build on the
    // spot. The one small context is kept for the life of the process instead.
    static JSCContext* const kept = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    static_cast<void>(kept);
    g_object_unref(value);
    g_clear_object(&self->web_rtc_probe_);
    const auto answer = std::move(self->web_rtc_answer_);
    self->web_rtc_answer_ = nullptr;
    if (answer) answer({available, self->engine_});
  }

  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                              gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    self->failed_ = true;
    std::int32_t status = web_error_status_of(error);
    // A navigation the program never heard of (it failed before its address was known) is
    // reported first; refused, it ends as every refused navigation does.
    if (self->unreported_ && !self->report_navigation(text_or_empty(failing_uri))) {
      self->refused_ = true;
    }
    // Refused by the program (and blocked by the content rules, or stopped): cancelled.
    if (self->refused_) status = web_error_operation_canceled;
    if (self->events_ != nullptr) {
      // WebKit drops the load in progress when the program asks for another (and says so
      // before the new one even starts).
      self->events_->navigation_completed({false, status, self->load_requested_});
    }
    return TRUE;  // no error page of WebKit's own: the program shows its own
  }

  static void uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    // A move within the finished document on show (history.pushState, a fragment). While
    // anything loads, the address may already be that of the next document (WebKit announces
    // it before the load starts); moves made during the load are taken when it finishes.
    const std::string address = text_or_empty(webkit_web_view_get_uri(view));
    // The address of the page's navigation in progress, once it moves off the document on show.
    if (self->provisional_ && self->unreported_ && address != self->source_url_) {
      self->report_navigation_or_stop(view);
      return;
    }
    if (!webkit_web_view_is_loading(view) && !self->provisional_ && !self->source_url_.empty() &&
        !address.empty()) {
      self->source_url_ = address;
    }
  }

  static gboolean permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                     gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    if (self->events_ == nullptr) return FALSE;
    switch (self->events_->permission_requested(self->source_url_, permission_kind_of(request))) {
      case PermissionState::allow: webkit_permission_request_allow(request); return TRUE;
      case PermissionState::deny: webkit_permission_request_deny(request); return TRUE;
      case PermissionState::default_state: break;
    }
    return FALSE;  // WebKit's default, which denies
  }

  static void process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    if (self->events_ != nullptr) self->events_->process_failed(process_failed_render_exited);
  }

  static void responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    if (webkit_web_view_get_is_web_process_responsive(view)) {
      if (self->unresponsive_timer_ != 0) g_source_remove(self->unresponsive_timer_);
      self->unresponsive_timer_ = 0;
      return;
    }
    if (self->unresponsive_timer_ == 0) {
      self->unresponsive_timer_ = g_timeout_add(unresponsive_repeat_ms, unresponsive_again, self);
    }
    self->report_unresponsive();
  }

  static gboolean unresponsive_again(gpointer data) {
    static_cast<WebKitBrowserHost*>(data)->report_unresponsive();
    return G_SOURCE_CONTINUE;
  }

  static void rules_compiled(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (filter == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_clear_error(&error);  // the host is gone
      return;
    }
    auto* self = static_cast<WebKitBrowserHost*>(data);
    g_clear_object(&self->rules_compiling_);
    if (filter != nullptr) {
      webkit_user_content_manager_add_filter(
          webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(self->view_)), filter);
      webkit_user_content_filter_unref(filter);
    } else {
      // The program's navigation policy still refuses other sites, once WebKit names them.
      write_log(std::string("Could not set up the web view's content rules: ") +
                (error != nullptr ? error->message : "unknown error"));
      g_clear_error(&error);
    }
    const auto load = std::move(self->pending_load_);
    self->pending_load_ = nullptr;
    if (load) load();
  }

  static void page_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                           gpointer data) {
    auto* self = static_cast<WebKitBrowserHost*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only texts are the page's messages; anything else a script posts is not ours.
    if (self->receiver_ == nullptr || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string message = text_or_empty(text);
    g_free(text);
    self->receiver_->page_sent(message);
  }
};

WebKitBrowserHost::WebKitBrowserHost(std::shared_ptr<GtkLoop> loop, GtkWidget* parent,
                                     const WebKitHostOptions& options)
    : loop_(std::move(loop)), options_(options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The microphone is granted to the site's page (push-to-talk); without media streams
  // getUserMedia would not exist at all. Whether a page gets it is the permission request's
  // answer.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // window.open from a script reaches the program (which opens the address in the browser)
  // instead of being swallowed by WebKit's pop-up blocker; no window opens either way.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // The page's voice chat needs WebRTC, which WebKit leaves off. Older builds have no such
  // setting, and builds without WebRTC (Debian's) accept it and still have none: whether the
  // page has it is asked of the page itself (find_web_rtc).
  engine_ = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
            std::to_string(webkit_get_minor_version()) + "." +
            std::to_string(webkit_get_micro_version());
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "enable-webrtc") != nullptr) {
    g_object_set(settings, "enable-webrtc", TRUE, nullptr);
  } else {
    engine_ += ", which has no WebRTC setting";
  }
  if (options.processor_drawn) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Settings and scripts of its own either way: the pages are told apart by their handlers.
  view_ = options.same_process_as != nullptr
              ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                        WEBKIT_WEB_VIEW(options.same_process_as->view_), "settings",
                                        settings, "user-content-manager", manager, nullptr))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                        context_for(options.data_folder), "settings", settings,
                                        "user-content-manager", manager, nullptr));
  // One channel for every text the page sends. Frames inside the page see it too: what they may
  // say is the receiver's judgement (they never know the key of the page's own frame).
  if (webkit_user_content_manager_register_script_message_handler(manager, page_message_handler)) {
    message_handler_ = g_signal_connect(
        manager, (std::string("script-message-received::") + page_message_handler).c_str(),
        G_CALLBACK(Signals::page_message), this);
  } else {
    write_log("Could not open the page's message channel");
  }
  g_object_unref(manager);
  g_object_unref(settings);
  g_object_ref_sink(view_);

  if (options.transparent) {
    const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &clear);
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(Signals::create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(Signals::uri_changed), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(Signals::permission_request), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive",
                   G_CALLBACK(Signals::responsive_changed), this);

  gtk_container_add(GTK_CONTAINER(parent), view_);
  gtk_widget_show(view_);
  if (!options.top_documents_under.empty()) {
    install_top_document_rules(options.data_folder, options.top_documents_under);
    add_document_script(foreign_link_script(options.top_documents_under));
  }
}

void WebKitBrowserHost::install_top_document_rules(const std::string& data_folder,
                                                   const std::string& prefix) {
  if (data_folder.empty()) {
    write_log("The web view keeps no data folder, so it has no content rules");
    return;
  }
  gchar* folder = g_build_filename(data_folder.c_str(), "content-rules", nullptr);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
  g_free(folder);
  const std::string rules = top_document_rules(prefix);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  rules_compiling_ = g_cancellable_new();
  webkit_user_content_filter_store_save(store, "top-documents", source, rules_compiling_,
                                        Signals::rules_compiled, this);
  g_bytes_unref(source);
  g_object_unref(store);
}

void WebKitBrowserHost::load_when_ready(std::function<void()> load) {
  // The last load asked for is the one that counts, as it would be had they all started.
  if (rules_compiling_ != nullptr) {
    pending_load_ = std::move(load);
    return;
  }
  load();
}

WebKitBrowserHost::~WebKitBrowserHost() {
  if (unresponsive_timer_ != 0) g_source_remove(unresponsive_timer_);
  if (rules_compiling_ != nullptr) {
    g_cancellable_cancel(rules_compiling_);
    g_clear_object(&rules_compiling_);
  }
  if (web_rtc_probe_ != nullptr) {
    g_cancellable_cancel(web_rtc_probe_);
    g_clear_object(&web_rtc_probe_);
  }
  WebKitUserContentManager* manager =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view_));
  if (message_handler_ != 0) {
    g_signal_handler_disconnect(manager, message_handler_);
    webkit_user_content_manager_unregister_script_message_handler(manager, page_message_handler);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(view_);
  g_object_unref(view_);
}

bool WebKitBrowserHost::report_navigation(const std::string& address) {
  unreported_ = false;
  return events_ == nullptr || events_->navigation_starting({address, true});
}

void WebKitBrowserHost::report_navigation_or_stop(WebKitWebView* view) {
  if (report_navigation(text_or_empty(webkit_web_view_get_uri(view)))) return;
  refused_ = true;
  // WebKit then reports the load failed, which ends it for the program too. Without the content
  // rules its request may have gone out, but nothing of the answer is shown.
  webkit_web_view_stop_loading(view);
}

void WebKitBrowserHost::report_unresponsive() {
  if (events_ != nullptr) events_->process_failed(process_failed_render_unresponsive);
}

void WebKitBrowserHost::post_to_page(const std::string& script) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebKitBrowserHost::dispatch(std::function<void()> task) { loop_->post(std::move(task)); }

void WebKitBrowserHost::find_web_rtc(std::function<void(const WebRtcSupport&)> answer) {
  web_rtc_answer_ = std::move(answer);
  if (document_loaded_) probe_web_rtc();
}

void WebKitBrowserHost::probe_web_rtc() {
  if (!web_rtc_answer_ || web_rtc_probe_ != nullptr) return;
  // Asked of whatever document is loaded (the app page, the offline page): WebRTC belongs to
  // the web view and its settings, not to one page.
  static constexpr char probe[] = "typeof RTCPeerConnection === 'function'";
  web_rtc_probe_ = g_cancellable_new();
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), probe, -1, nullptr, nullptr,
                                      web_rtc_probe_, Signals::web_rtc_probed, this);
}

void WebKitBrowserHost::navigate(const std::string& address) {
  load_when_ready([this, address] {
    load_requested_ = true;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), address.c_str());
  });
}

void WebKitBrowserHost::set_html(const std::string& html) {
  load_when_ready([this, html] {
    load_requested_ = true;
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), html.c_str(), "about:blank");
  });
}

void WebKitBrowserHost::add_document_script(const std::string& script) {
  WebKitUserContentManager* manager =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view_));
  WebKitUserScript* added =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, added);
  webkit_user_script_unref(added);
}

void WebKitBrowserHost::set_visible(bool visible) { gtk_widget_set_visible(view_, visible); }

void WebKitBrowserHost::focus() { gtk_widget_grab_focus(view_); }

void WebKitBrowserHost::set_zoom(double factor) {
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view_), factor);
}

std::optional<double> WebKitBrowserHost::zoom() const {
  return webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view_));
}

}  // namespace fernwalk
