#include "update/site_url.h"

#include <cstddef>

namespace fernwalk {
namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '_';
}

bool is_ipv6_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

template <typename Predicate>
bool all_of(std::string_view text, Predicate ok) {
  for (char c : text) {
    if (!ok(c)) return false;
  }
  return true;
}

// A decimal number within [low, high], digits only.
bool read_number(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.size() > 5 || !all_of(text, is_digit)) return false;
  value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value >= low && value <= high;
}

bool is_loopback_ipv4(std::string_view host) {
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

}  // namespace

bool is_loopback_host(std::string_view host) {
  return equals_ignoring_case(host, "localhost") || host == "::1" || is_loopback_ipv4(host);
}

std::optional<SiteAddress> parse_site_url(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  SiteAddress site;
  const std::string_view scheme = url.substr(0, separator);
  int default_port = 0;
  if (equals_ignoring_case(scheme, "https")) {
    site.scheme = "https";
    default_port = 443;
  } else if (equals_ignoring_case(scheme, "http")) {
    site.scheme = "http";
    default_port = 80;
  } else {
    return std::nullopt;
  }

  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (host.empty() || !all_of(host, is_ipv6_char)) return std::nullopt;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port_text = rest.substr(1);
      has_port = true;
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
    if (host.empty() || !all_of(host, is_name_char)) return std::nullopt;
  }

  site.port = default_port;
  if (has_port && !read_number(port_text, 1, 65535, site.port)) return std::nullopt;
  if (site.scheme == "http" && !is_loopback_host(host)) return std::nullopt;
  site.host = std::string(host);
  return site;
}

std::string site_request_url(const SiteAddress& site, std::string_view path) {
  const bool ipv6 = site.host.find(':') != std::string::npos;
  std::string url = site.scheme + "://";
  url += ipv6 ? "[" + site.host + "]" : site.host;
  url += ":" + std::to_string(site.port);
  url += path;
  return url;
}

}  // namespace fernwalk
