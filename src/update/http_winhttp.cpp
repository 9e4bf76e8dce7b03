// http_get over WinHTTP: automatic proxy, TLS with the system's certificate checks, no cached
// copy. WinHTTP's waits are cut to what the request's TransferPace allows, and the pace is asked
// after each wait and each chunk, so a slow or stalled site ends the request.
#include "update/http.h"

#include <windows.h>
#include <winhttp.h>

#include "foundation/files.h"
#include "foundation/utf16.h"

namespace fernwalk {
namespace {

// Owns one WinHTTP handle and closes it on every way out of a function; a null handle is allowed
// and marks a failed open.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

}  // namespace

bool fetch_from_site(const SiteAddress& site, const std::string& path, TransferPace& pace,
                     std::string& body, std::string& error) {
  InternetHandle session(WinHttpOpen(L"Fernwalk-Helper", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    error = "network unavailable";
    return false;
  }
  InternetHandle connection(WinHttpConnect(session.get(), utf8_to_wstring(site.host).c_str(),
                                           static_cast<INTERNET_PORT>(site.port), 0));
  const DWORD flags = WINHTTP_FLAG_REFRESH | (site.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
  InternetHandle request(
      connection
          ? WinHttpOpenRequest(connection.get(), L"GET", utf8_to_wstring(path).c_str(), nullptr,
                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)
          : nullptr);
  if (request && pace.wait_limit_ms() != 0) {
    // Resolving, connecting, sending and each wait for data; none may outlast the pace.
    const int wait = static_cast<int>(pace.wait_limit_ms());
    WinHttpSetTimeouts(request.get(), wait, wait, wait, wait);
  }
  const bool answered = request &&
                        WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                           WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                        WinHttpReceiveResponse(request.get(), nullptr);
  // Asked either way: a wait that ran out is the pace's failure, which the caller then names.
  if (!pace.keep_going(0) || !answered) {
    error = "could not reach " + site.host;
    return false;
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != 200) {
    error = "the site answered " + std::to_string(status);
    return false;
  }

  for (;;) {
    DWORD available = 0;
    const bool queried = WinHttpQueryDataAvailable(request.get(), &available);
    if (!pace.keep_going(body.size())) return false;
    // A connection that broke off is a failed transfer, never the end of the body.
    if (!queried) return false;
    if (available == 0) break;
    if (body.size() > http_body_cap) break;
    const std::size_t start = body.size();
    body.resize(start + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), body.data() + start, available, &read)) {
      body.resize(start);
      pace.keep_going(body.size());
      return false;  // a failed read keeps `error` as it was
    }
    body.resize(start + read);
    if (!pace.keep_going(body.size())) return false;
  }
  return true;
}

}  // namespace fernwalk
