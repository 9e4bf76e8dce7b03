#include "bridge/page_functions.h"

#include <mutex>
#include <string_view>

#include "bridge/app_context.h"
#include "bridge/host_object.h"
#include "bridge/replies.h"
#include "foundation/json.h"
#include "foundation/program_info.h"
#include "platform/webhost.h"

namespace fernwalk {

namespace {

constexpr const char* not_allowed = "not allowed";

// "scheme://host[:port]" of an address whose host and port are followed by "/", the form in
// which a web view reports a page's address; empty for anything else.
std::string_view origin_of(std::string_view address) {
  const std::size_t separator = address.find("://");
  if (separator == std::string_view::npos) return {};
  const std::size_t path = address.find('/', separator + 3);
  if (path == std::string_view::npos || path == separator + 3) return {};
  return address.substr(0, path);
}

bool shows_site_page(const WebHost* host) {
  const std::string source = host == nullptr ? std::string() : host->source_url();
  return address_on_site(source, site_base_url);
}

}  // namespace

bool address_on_site(std::string_view address, std::string_view base_url) {
  // The base URL must be the site's origin and its "/" alone (the build refuses any other);
  // one with a path, or without the "/", would let look-alikes through a prefix test, so
  // here it has no pages at all.
  const std::string_view site = origin_of(base_url);
  if (site.empty() || base_url.size() != site.size() + 1) return false;
  // Byte for byte: user information, another port or a longer host name all make the text
  // before the path differ, and so does anything a web view would have written otherwise.
  return origin_of(address) == site;
}

bool origin_is_site(std::string_view origin, std::string_view base_url) {
  const std::string_view site = origin_of(base_url);
  if (site.empty() || base_url.size() != site.size() + 1) return false;
  return origin == site || address_on_site(origin, base_url);
}

bool page_on_site(const AppState& state) {
  return shows_site_page(state.windows.main_web_view.load());
}

bool minimap_on_site(const AppState& state) {
  return shows_site_page(state.windows.minimap_web_view.load());
}

std::string fern_hello_main(AppContext& context) {
  if (!page_on_site(context.state)) return reply_error(not_allowed);
  context.state.page.page_ready = true;
  LockGuard lock(context.state.state_lock);
  return snapshot_message(context);
}

std::string fern_hello_minimap(AppContext& context) {
  if (!minimap_on_site(context.state)) return reply_error(not_allowed);
  context.state.minimap.minimap_ready = true;
  LockGuard lock(context.state.state_lock);
  return snapshot_message(context);
}

// No lock: the mini-map's settings change only on the window thread, which is this one.
std::string fern_overlay_layout(AppContext& context) FERN_NO_THREAD_SAFETY_ANALYSIS {
  if (!minimap_on_site(context.state)) return reply_error(not_allowed);
  return layout_message(context.settings);
}

std::string layout_message(const Settings& settings) {
  JsonWriter w;
  w.begin_object();
  w.key("t").value_string("layout");
  w.member_integer("corner", settings.OverlayCorner);
  w.member_integer("size", settings.OverlaySize);
  w.member_integer("side", 200);  // width of the side area beside the map
  w.member_integer("tag", 40);    // height of the strip above or below the map
  w.key("mapAlpha").value_number(settings.OverlayOpacity / 100.0, 2);
  w.end_object();
  return w.take();
}

std::string voice_message(bool on, bool me, bool muted, const std::vector<std::string>& peers) {
  JsonWriter w;
  w.begin_object();
  w.key("t").value_string("voice");
  w.member_bool("on", on).member_bool("me", me).member_bool("muted", muted);
  w.key("peers").begin_array();
  for (const std::string& peer : peers) w.value_string(peer);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string group_message(const JsonValue& members) {
  JsonWriter w;
  w.begin_object();
  w.key("t").value_string("group");
  w.key("members");
  write_value(w, members);
  w.end_object();
  return w.take();
}

}  // namespace fernwalk
