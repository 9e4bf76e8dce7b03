// http_get over WinHTTP: automatic proxy, TLS with the system's certificate checks, no cached
// copy, WinHTTP's own time-outs.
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

bool fetch_from_site(const SiteAddress& site, const std::string& path, std::string& body,
                     std::string& error) {
  // The three handles are declared parent first, so they are closed in reverse: request,
  // connection, session.
  InternetHandle session(WinHttpOpen(L"Fernwalk-Helper", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    error = "network unavailable";
    return false;
  }
  // This only names the target host and port; the network is first used when the request is sent.
  InternetHandle connection(WinHttpConnect(session.get(), utf8_to_wstring(site.host).c_str(),
                                           static_cast<INTERNET_PORT>(site.port), 0));
  // TLS is switched on by the secure flag, not by the port number.
  const DWORD flags = WINHTTP_FLAG_REFRESH | (site.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
  // A failed connection becomes a null request, so both failures share the error branch below.
  InternetHandle request(
      connection
          ? WinHttpOpenRequest(connection.get(), L"GET", utf8_to_wstring(path).c_str(), nullptr,
                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)
          : nullptr);
  // The order matters: the response must have been received before its status can be queried.
  if (!request ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    error = "could not reach " + site.host;
    return false;
  }

  // Stays 0 when the query fails, which then counts as an answer other than 200.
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
    if (!WinHttpQueryDataAvailable(request.get(), &available) || available == 0) break;
    // Tested before each further read: a body of exactly 67108863 bytes still takes another chunk,
    // while one byte more ends the loop and returns true.
    if (body.size() > http_body_cap) break;
    const std::size_t start = body.size();
    // WinHTTP writes straight into the string, which is grown first and then cut to what arrived:
    // from 8192 bytes with 4096 available and 1000 read, it ends at 9192.
    body.resize(start + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), body.data() + start, available, &read)) {
      // Drops the unfilled tail but keeps the chunks read earlier.
      body.resize(start);
      return false;  // a failed read keeps `error` as it was
    }
    body.resize(start + read);
  }
  return true;
}

}  // namespace fernwalk
