// tools/devsite.py as a child process of a test: serves a folder of site files (and, when
// given, a separate folder under /download/) on loopback until the object goes, on a free port
// or on the one asked for (the port a program was built to use as its site).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace fernwalk::testing {

class DevSite {
 public:
  DevSite(const std::string& root, const std::string& download = "", int port = 0) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {
        "python3", std::string(FERNWALK_SOURCE_DIR) + "/tools/devsite.py",
        "--port",  std::to_string(port),
        "--root",  root};
    if (!download.empty()) {
      args.push_back("--download");
      args.push_back(download);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = 0;
    const bool started =
        ::posix_spawnp(&child, "python3", &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (started) {
      pid_ = child;
      port_ = read_port(out[0]);
    }
    ::close(out[0]);
  }
  ~DevSite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  DevSite(const DevSite&) = delete;
  DevSite& operator=(const DevSite&) = delete;

  // 0 when the server did not come up.
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // The ready line: "devsite: serving http://127.0.0.1:PORT/ from ROOT". Python may take a few
  // seconds to start on a busy machine.
  static int read_port(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string marker = "http://127.0.0.1:";
    const auto at = line.find(marker);
    if (at == std::string::npos) return 0;
    return std::atoi(line.c_str() + at + marker.size());
  }

  pid_t pid_ = 0;
  int port_ = 0;
};

// A loopback port that nothing listens on (it was free a moment ago).
inline int unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace fernwalk::testing
