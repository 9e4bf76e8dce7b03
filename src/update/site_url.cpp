/*
 * Takes a site URL apart, decides whether it is acceptable and builds request URLs from the parts.
 * One parser, split_site_url, serves both parse_site_url, which copies the pieces into a
 * SiteAddress, and the base URL check, which adds stricter rules on spelling. The same base URL
 * check runs at build time on site_base_url and at run time through is_site_base_url.
 */
#include "update/site_url.h"

#include <cstddef>

#include "bridge/app_state.h"
#include "foundation/program_info.h"

namespace fernwalk {
namespace {

// Everything here is constexpr so that the build itself can refuse a base URL it must not use.

constexpr char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

constexpr bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || is_upper(c) || c == '-' || c == '.' || c == '_';
}

// The dot admits literals that end in an IPv4 address, such as ::ffff:127.0.0.1.
constexpr bool is_ipv6_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

template <typename Predicate>
constexpr bool all_of(std::string_view text, Predicate ok) {
  for (char c : text) {
    if (!ok(c)) return false;
  }
  return true;
}

// A decimal number within [low, high], digits only.
constexpr bool read_number(std::string_view text, int low, int high, int& value) {
  // At most five digits keeps the value below 100000, so the sum cannot overflow an int. Leading
  // zeros pass: "00080" reads as 80.
  if (text.empty() || text.size() > 5 || !all_of(text, is_digit)) return false;
  value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value >= low && value <= high;
}

constexpr bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    int value = 0;
    if (!read_number(host.substr(0, dot), 0, 255, value)) return false;
    if (parts == 0 && value != 127) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

constexpr bool loopback_host(std::string_view host) {
  return equals_ignoring_case(host, "localhost") || host == "::1" || is_loopback_ipv4(host);
}

// A site address taken apart, as views into the text.
struct SiteUrlParts {
  bool https = false;
  std::string_view host;  // without the brackets of an IPv6 literal
  int port = 0;           // as written, else the scheme's default
  bool port_written = false;
  std::string_view rest;  // everything after the host and port
};

constexpr std::optional<SiteUrlParts> split_site_url(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  SiteUrlParts parts;
  const std::string_view scheme = url.substr(0, separator);
  if (equals_ignoring_case(scheme, "https")) {
    parts.https = true;
  } else if (!equals_ignoring_case(scheme, "http")) {
    return std::nullopt;
  }

  std::string_view authority = url.substr(separator + 3);
  // The authority is cut off first, because a path or query may hold '@' or ':' of its own, which
  // the tests below must not see.
  const std::size_t authority_end = authority.find_first_of("/?#");
  if (authority_end != std::string_view::npos) {
    parts.rest = authority.substr(authority_end);
    authority = authority.substr(0, authority_end);
  }
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view port_text;
  // An IPv6 literal is full of colons, so only the closing bracket tells where the host ends and a
  // port may begin.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(1, close - 1);
    if (parts.host.empty() || !all_of(parts.host, is_ipv6_char)) return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
      parts.port_written = true;
    }
  } else {
    const std::size_t colon = authority.find(':');
    // Without a colon the count is npos and the host is the whole authority.
    parts.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      parts.port_written = true;
    }
    if (parts.host.empty() || !all_of(parts.host, is_name_char)) return std::nullopt;
  }

  parts.port = parts.https ? 443 : 80;
  if (parts.port_written && !read_number(port_text, 1, 65535, parts.port)) return std::nullopt;
  if (!parts.https && !loopback_host(parts.host)) return std::nullopt;
  return parts;
}

// The pages' origin is compared with the base URL's as text (bridge/page_functions), so the base
// URL must be nothing but the origin and its "/", written as a web view writes a page's address:
// scheme and host in lower case, no default port.
constexpr bool valid_site_base_url(std::string_view url) {
  const std::optional<SiteUrlParts> parts = split_site_url(url);
  if (!parts || parts->rest != "/") return false;
  if (!url.starts_with(parts->https ? "https://" : "http://")) return false;
  if (!all_of(parts->host, [](char c) { return !is_upper(c); })) return false;
  // For https, a written 443 is refused while 8443 passes.
  return !(parts->port_written && parts->port == (parts->https ? 443 : 80));
}

static_assert(valid_site_base_url(site_base_url),
              "FERNWALK_SITE_URL must be an https origin followed by \"/\" and nothing else "
              "(plain http only on loopback), in lower case and without the default port, "
              "for example https://fernwalk.example/");

}  // namespace

bool is_loopback_host(std::string_view host) { return loopback_host(host); }

bool is_site_base_url(std::string_view url) { return valid_site_base_url(url); }

std::optional<SiteAddress> parse_site_url(std::string_view url) {
  const std::optional<SiteUrlParts> parts = split_site_url(url);
  if (!parts) return std::nullopt;
  // The host is copied, so the result does not depend on the lifetime of `url`.
  return SiteAddress{parts->https ? "https" : "http", std::string(parts->host), parts->port};
}

std::string site_request_url(const SiteAddress& site, std::string_view path) {
  // For parsed addresses a colon marks an IPv6 literal, since is_name_char admits none in other
  // hosts. The brackets the parser removed must return, or the port could not be told from the
  // address.
  const bool ipv6 = site.host.find(':') != std::string::npos;
  std::string url = site.scheme + "://";
  url += ipv6 ? "[" + site.host + "]" : site.host;
  url += ":" + std::to_string(site.port);
  url += path;
  return url;
}

}  // namespace fernwalk
