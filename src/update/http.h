// The updater's one network operation: GET a file from the companion site.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/program_info.h"
#include "update/site_url.h"

namespace fernwalk {

// Reading stops once the body holds more than this many bytes (it then keeps what arrived,
// one chunk more than this at most): a cut version file fails to parse and a cut program
// file fails its checksum, so nothing larger is ever used.
inline constexpr std::size_t http_body_cap = 0x3FFFFFF;

// Fetches `path` (absolute, starting with "/") from the companion site (site_base_url) with
// user agent "Fernwalk-Helper", never from a cache. True with `body` holding the response
// when the site answered 200. On failure `error` is "network unavailable", "could not reach "
// + the site's host name, or "the site answered " + the status code; when the transfer breaks
// off after the site had answered 200, `error` is left as it was.
bool http_get(const std::string& path, std::string& body, std::string& error);

// The same against another site; `base_url` as the site's base URL ("http://127.0.0.1:PORT/"
// for the development site).
bool http_get_from(const std::string& base_url, const std::string& path, std::string& body,
                   std::string& error);

// The platform's half of the two above (libcurl or WinHTTP): `body` is empty and `path` is
// absolute when it is called.
bool fetch_from_site(const SiteAddress& site, const std::string& path, std::string& body,
                     std::string& error);

}  // namespace fernwalk
