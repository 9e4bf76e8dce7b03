/*
 * Runs a site request under time limits and turns a broken limit into the error text. The http_get
 * overloads all end in the last http_get_from, which checks the address, builds a fresh
 * TransferPace and passes it to fetch_from_site. The platform code reports byte counts through
 * keep_going; the first broken limit fills why_, which doubles as the stopped flag and replaces
 * the error that code left.
 */
#include "update/http.h"

#include "bridge/app_state.h"
#include "foundation/clock.h"
#include "foundation/program_info.h"

namespace fernwalk {

TransferPace::TransferPace(const HttpLimits& limits, std::function<std::uint64_t()> now_ms)
    : limits_(limits), now_ms_(std::move(now_ms)) {
  start_ms_ = window_start_ms_ = now_ms_();
}

std::function<std::uint64_t()> TransferPace::default_clock() {
  return [] { return tick_ms(); };
}

bool TransferPace::keep_going(std::uint64_t received) {
  // Nothing clears why_, so a late burst of bytes cannot revive a stopped request.
  if (stopped()) return false;
  const std::uint64_t now = now_ms_();
  if (limits_.whole_ms != 0 && now - start_ms_ >= limits_.whole_ms) {
    why_ = "the site sent too slowly: not done within " + std::to_string(limits_.whole_ms / 1000) +
           " s";
    return false;
  }
  // A count that starts again (libcurl's, after it followed a redirect) starts the window again.
  if (received < window_start_bytes_) window_start_bytes_ = received;
  // Judged at the first call after the window has run out: with 16 KiB per 30 s, a gain of 16384
  // bytes passes and 16383 fails.
  if (limits_.floor_window_ms != 0 && now - window_start_ms_ >= limits_.floor_window_ms) {
    if (received - window_start_bytes_ < limits_.floor_bytes) {
      why_ = "the site sent too slowly: less than " + std::to_string(limits_.floor_bytes / 1024) +
             " KiB in " + std::to_string(limits_.floor_window_ms / 1000) + " s";
      return false;
    }
    window_start_ms_ = now;
    window_start_bytes_ = received;
  }
  return true;
}

std::uint32_t TransferPace::wait_limit_ms() const {
  // Zero means no limit, so it must not win the minimum: 1200000 and 30000 ms give 30000, and so
  // do 0 and 30000.
  std::uint32_t limit = limits_.whole_ms;
  if (limits_.floor_window_ms != 0 && (limit == 0 || limits_.floor_window_ms < limit)) {
    limit = limits_.floor_window_ms;
  }
  return limit;
}

bool http_get(const std::string& path, std::string& body, std::string& error) {
  return http_get_from(site_base_url, path, body, error);
}

bool http_get(const std::string& path, const HttpLimits& limits, std::string& body,
              std::string& error) {
  return http_get_from(site_base_url, path, limits, body, error);
}

bool http_get_from(const std::string& base_url, const std::string& path, std::string& body,
                   std::string& error) {
  return http_get_from(base_url, path, HttpLimits{}, body, error);
}

bool http_get_from(const std::string& base_url, const std::string& path, const HttpLimits& limits,
                   std::string& body, std::string& error) {
  body.clear();
  const std::optional<SiteAddress> site = parse_site_url(base_url);
  if (!site || path.empty() || path.front() != '/') {
    // A base URL this program will not fetch from is a build mistake; nothing is reached.
    error = "could not reach " + (site ? site->host : base_url);
    return false;
  }
  TransferPace pace(limits);
  if (fetch_from_site(*site, path, pace, body, error)) return true;
  // However the stack ended the request, the player hears that the site was too slow.
  if (pace.stopped()) error = pace.why();
  return false;
}

}  // namespace fernwalk
