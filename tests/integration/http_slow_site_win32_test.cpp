// WinHTTP against a site too slow to wait for: a loopback server of the test's own answers 200
// and then sends two bytes every 100 ms, for ever. The request's limits end it with a failure
// that says so, as libcurl's does on Linux (update_site_posix_test).
#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "update/http.h"

namespace fernwalk {
namespace {

class DrippingServer {
 public:
  DrippingServer() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DrippingServer() {
    stop_ = true;
    ::closesocket(listener_);
    if (thread_.joinable()) thread_.join();
    if (started_) WSACleanup();
  }
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    while (!stop_) {
      const SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      char buffer[4096];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
      bool open = ::send(client, head.data(), static_cast<int>(head.size()), 0) > 0;
      while (open && !stop_) {
        Sleep(100);
        open = ::send(client, "{ ", 2, 0) > 0;
      }
      ::closesocket(client);
    }
  }

  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HttpGet, ASlowSiteEndsInAFailureThatSaysSo) {
  DrippingServer server;
  ASSERT_NE(server.port(), 0);
  const struct {
    HttpLimits limits;
    std::string error;
  } cases[] = {
      {{1000, 0, 0}, "the site sent too slowly: not done within 1 s"},
      {{0, 1024, 1000}, "the site sent too slowly: less than 1 KiB in 1 s"},
  };
  for (const auto& c : cases) {
    std::string body;
    std::string error;
    EXPECT_FALSE(http_get_from(server.base_url(), "/download/version.json", c.limits, body, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace fernwalk
