// The functions bound into the two pages, apart from fernCommand (commands.h): the hellos,
// the mini-map's layout request, the origin rule that guards them all, and the messages only
// the mini-map page receives (bridge/page_push.h sends them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwalk {

struct AppContext;
struct AppState;
struct JsonValue;
struct Settings;

// The origin rule: `address` is a page of the site whose base URL is `base_url` (the site's
// origin followed by "/") when the address's origin, its text up to the "/" after the host and
// port, is exactly the site's. A base URL of any other form has no pages.
bool address_on_site(std::string_view address, std::string_view base_url);

// A requester named by its origin ("scheme://host[:port]", as WebView2 names the page that asks
// for a permission) or by a full address is the site: its origin is exactly the site's.
bool origin_is_site(std::string_view origin, std::string_view base_url);

// The web view shows a page of the companion site (by address_on_site with site_base_url).
bool page_on_site(const AppState& state);     // the main web view
bool minimap_on_site(const AppState& state);  // the mini-map web view

// fernHello of the main page: sets page_ready and returns the snapshot, or "not allowed".
std::string fern_hello_main(AppContext& context);
// fernHello of the mini-map page: sets minimap_ready and returns the snapshot, or "not allowed".
std::string fern_hello_minimap(AppContext& context);
// fernOverlayLayout: the "layout" message itself, or "not allowed".
std::string fern_overlay_layout(AppContext& context);

// The messages only the mini-map page receives.
std::string layout_message(const Settings& settings);
// `peers` as they go out: the caller has already picked and cut them.
std::string voice_message(bool on, bool me, bool muted, const std::vector<std::string>& peers);
// `members` is written back in the writer's normal form (numbers with two decimals, object
// members in key-byte order).
std::string group_message(const JsonValue& members);

}  // namespace fernwalk
