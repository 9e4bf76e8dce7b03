#include "update/http.h"

#include "bridge/app_state.h"
#include "foundation/program_info.h"

namespace fernwalk {

bool http_get(const std::string& path, std::string& body, std::string& error) {
  return http_get_from(site_base_url, path, body, error);
}

bool http_get_from(const std::string& base_url, const std::string& path, std::string& body,
                   std::string& error) {
  body.clear();
  const std::optional<SiteAddress> site = parse_site_url(base_url);
  if (!site || path.empty() || path.front() != '/') {
    // A base URL this program will not fetch from is a build mistake; nothing is reached.
    error = "could not reach " + (site ? site->host : base_url);
    return false;
  }
  return fetch_from_site(*site, path, body, error);
}

}  // namespace fernwalk
