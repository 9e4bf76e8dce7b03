// The companion site's address as the updater's HTTP requests need it: scheme, host and port,
// taken from the site's base URL (a build setting).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwalk {

struct SiteAddress {
  std::string scheme;  // "https", or "http" for a development site on this machine
  std::string host;    // as written in the URL, without the brackets of an IPv6 literal
  int port = 0;        // the URL's port, else 443 for https and 80 for http
};

// Reads "scheme://host[:port][/...]"; anything after the host and port is ignored, since
// every request names an absolute path of its own. Refused (nullopt): other schemes, user
// information ("user@host"), an empty host, a port outside 1..65535, and plain http to any
// host but this machine's loopback, because a program fetched without TLS could have been
// swapped on the way along with its published checksum.
std::optional<SiteAddress> parse_site_url(std::string_view url);

// True for "localhost", 127.0.0.0/8 written as four decimal numbers, and "::1".
bool is_loopback_host(std::string_view host);

// True when `url` may serve as the site's base URL: an https origin (plain http only on this
// machine's loopback) followed by "/" and nothing else, with scheme and host in lower case and
// no default port, as a web view writes a page's address. The build refuses any other
// FERNWALK_SITE_URL, because the pages' origin is compared with it.
bool is_site_base_url(std::string_view url);

// "scheme://host:port" + path (IPv6 hosts in brackets). `path` starts with "/".
std::string site_request_url(const SiteAddress& site, std::string_view path);

}  // namespace fernwalk
