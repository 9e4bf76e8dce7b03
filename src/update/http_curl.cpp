// http_get over libcurl. It mirrors the Windows HTTP stack's behaviour where that is visible:
// the same error texts, redirects followed but never from https down to http, about 60 s to
// connect and 30 s without data before giving up, a proxy from the usual environment
// variables (never for the loopback development site). Certificates are always verified. The
// request's own limits (a deadline, a floor of progress) are kept by its TransferPace, which
// libcurl's progress callback asks about once a second and at every chunk.
#include <curl/curl.h>

#include <mutex>
#include <new>

#include "update/http.h"

namespace fernwalk {
namespace {

struct Transfer {
  CURL* handle = nullptr;
  std::string* body = nullptr;
  TransferPace* pace = nullptr;
  bool status_checked = false;
  bool stopped_for_status = false;
  bool stopped_at_cap = false;
};

long response_code(CURL* handle) {
  long code = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
  return code;
}

// Returning anything but `size` makes libcurl abort the transfer with CURLE_WRITE_ERROR.
std::size_t receive(char* data, std::size_t one, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.status_checked) {
    // The body of an error answer is of no use; stop before reading any of it.
    transfer.status_checked = true;
    if (response_code(transfer.handle) != 200) {
      transfer.stopped_for_status = true;
      return 0;
    }
  }
  const std::size_t count = one * size;
  try {
    transfer.body->append(data, count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (transfer.body->size() > http_body_cap) {
    transfer.stopped_at_cap = true;
    return 0;
  }
  return count;
}

// Any value but 0 makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
int progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  return transfer.pace->keep_going(static_cast<std::uint64_t>(received)) ? 0 : 1;
}

class CurlRequest {
 public:
  CurlRequest() {
    static std::once_flag global_setup;
    std::call_once(global_setup, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
    if (handle_ != nullptr) {
      headers_ = curl_slist_append(nullptr, "Cache-Control: no-cache");
      if (headers_ != nullptr) {
        curl_slist* more = curl_slist_append(headers_, "Pragma: no-cache");
        if (more == nullptr) {
          curl_slist_free_all(headers_);
          headers_ = nullptr;
        } else {
          headers_ = more;
        }
      }
    }
  }
  ~CurlRequest() {
    if (headers_ != nullptr) curl_slist_free_all(headers_);
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
  }
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  bool ready() const { return handle_ != nullptr && headers_ != nullptr; }
  CURL* handle() const { return handle_; }

  // False when an option is refused (a libcurl built without a protocol we insist on).
  bool configure(const SiteAddress& site, const std::string& url, Transfer& transfer) {
    const bool https = site.scheme == "https";
    bool ok = true;
    ok &= curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_USERAGENT, "Fernwalk-Helper") == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, https ? "https" : "http") == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http") ==
          CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, 60L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, 30L) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, receive) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    ok &= curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (is_loopback_host(site.host)) {
      ok &= curl_easy_setopt(handle_, CURLOPT_NOPROXY, "*") == CURLE_OK;
    }
    return ok;
  }

 private:
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
};

}  // namespace

bool fetch_from_site(const SiteAddress& site, const std::string& path, TransferPace& pace,
                     std::string& body, std::string& error) {
  CurlRequest request;
  if (!request.ready()) {
    error = "network unavailable";
    return false;
  }
  Transfer transfer;
  transfer.handle = request.handle();
  transfer.body = &body;
  transfer.pace = &pace;
  if (!request.configure(site, site_request_url(site, path), transfer)) {
    error = "network unavailable";
    return false;
  }

  const CURLcode result = curl_easy_perform(request.handle());
  if (pace.stopped()) return false;
  const long status = response_code(request.handle());
  if (result == CURLE_OK || transfer.stopped_at_cap) {
    if (status == 200) return true;
  }
  if (status == 0) {
    error = "could not reach " + site.host;
    return false;
  }
  if (status != 200) {
    error = "the site answered " + std::to_string(status);
    return false;
  }
  // The site answered 200 but the body broke off: a failed read, which keeps `error` as it was.
  return false;
}

}  // namespace fernwalk
