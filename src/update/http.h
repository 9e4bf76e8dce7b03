// The updater's one network operation: GET a file from the companion site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/program_info.h"
#include "update/site_url.h"

namespace fernwalk {

// Reading stops once the body holds more than this many bytes (it then keeps what arrived,
// one chunk more than this at most): a cut version file fails to parse and a cut program
// file fails its checksum, so nothing larger is ever used.
inline constexpr std::size_t http_body_cap = 0x3FFFFFF;

// How long a request may take, so that a slow or stalled site ends in a failure the player is
// told about (and a new "update" can try again) instead of an update that never ends.
struct HttpLimits {
  std::uint32_t whole_ms = 0;         // the whole request, connecting included; 0: no limit
  std::size_t floor_bytes = 0;        // at least this many bytes arrive ...
  std::uint32_t floor_window_ms = 0;  // ... in every such window (0: no floor)
};

// The version file is small: it arrives within 30 s or not at all.
inline constexpr HttpLimits version_file_limits{30000, 0, 0};
// The program may be large and the line slow, but it keeps coming: 16 KiB in every 30 s, and
// the whole file within 20 minutes (64 MiB at a floor's pace would take hours).
inline constexpr HttpLimits program_download_limits{20 * 60 * 1000, 16 * 1024, 30000};

// Watches one request against its limits. The HTTP stack reports every byte count it reaches
// and asks it often (at least about once a second while it waits); once it says stop, the
// request is abandoned and `why` says why in the fetch's own words.
class TransferPace {
 public:
  explicit TransferPace(const HttpLimits& limits,
                        std::function<std::uint64_t()> now_ms = default_clock());
  // False once the request has gone on too long or too slowly; it stays false.
  bool keep_going(std::uint64_t received);
  // The longest one blocking wait of the stack may last (0: no limit).
  std::uint32_t wait_limit_ms() const;
  bool stopped() const { return !why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  static std::function<std::uint64_t()> default_clock();

  HttpLimits limits_;
  std::function<std::uint64_t()> now_ms_;
  std::uint64_t start_ms_ = 0;
  std::uint64_t window_start_ms_ = 0;
  std::uint64_t window_start_bytes_ = 0;
  std::string why_;
};

// Fetches `path` (absolute, starting with "/") from the companion site (site_base_url) with
// user agent "Fernwalk-Helper", never from a cache. True with `body` holding the response
// when the site answered 200. On failure `error` is "network unavailable", "could not reach "
// + the site's host name, or "the site answered " + the status code; when the transfer breaks
// off after the site had answered 200, `error` is left as it was.
// With `limits`, a request that takes too long or goes too slowly fails with `error` saying so
// ("the site sent too slowly: ...").
bool http_get(const std::string& path, std::string& body, std::string& error);
bool http_get(const std::string& path, const HttpLimits& limits, std::string& body,
              std::string& error);

// The same against another site; `base_url` as the site's base URL ("http://127.0.0.1:PORT/"
// for the development site).
bool http_get_from(const std::string& base_url, const std::string& path, std::string& body,
                   std::string& error);
bool http_get_from(const std::string& base_url, const std::string& path, const HttpLimits& limits,
                   std::string& body, std::string& error);

// The platform's half of the ones above (libcurl or WinHTTP): `body` is empty and `path` is
// absolute when it is called. It asks `pace` as the bytes come and gives up when it says stop.
bool fetch_from_site(const SiteAddress& site, const std::string& path, TransferPace& pace,
                     std::string& body, std::string& error);

}  // namespace fernwalk
