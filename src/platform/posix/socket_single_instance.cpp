/*
 * Lets one copy per user own a kernel file lock and answer short text requests from later copies
 * over a Unix-domain socket in the same private folder. The newcomer's questions go through
 * request(), which connects, checks the peer's user id, sends a line and may read one back. The
 * owner must hold the lock before serve_requests(), which replaces the socket file and starts a
 * thread running serve_loop(). That thread shares the listening socket and the stop pipe with the
 * destructor, which wakes and joins it before closing either.
 */
#include "platform/posix/socket_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/processes.h"
#include "foundation/thread_name.h"

namespace fernwalk {

namespace {

// A request or reply line is a word and a number; anything longer is not ours.
constexpr std::size_t max_line = 64;
// How long the running copy gives a connected newcomer to send its line.
constexpr int request_read_ms = 1000;
// Applied as the socket's send and receive limit, so it bounds a single blocking call and not the
// whole exchange.
constexpr std::uint32_t question_timeout_ms = 3000;

// Owns one descriptor and closes it on every return path; a negative value means there is nothing
// to close. Copying is deleted because two owners would close the same number twice, and by then
// it might belong to another open file.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string errno_text() { return std::strerror(errno); }

// Splits the limit into whole seconds and microseconds: 3500 ms becomes 3 s and 500000 us. Zero
// would mean no limit at all to the kernel, not an immediate return.
void set_timeouts(int fd, std::uint32_t milliseconds) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
  limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool socket_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, hence >= and not >: with Linux's 108-byte
  // sun_path, 107 characters fit and 108 are refused. The copy below relies on this check.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A stream socket may take part of the text, so this goes on from `sent` until all is written.
// MSG_NOSIGNAL turns a peer that has already closed into an error return; without it the signal
// would end the whole process, which matters because some requesters leave without reading their
// answer.
bool send_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One line without its newline; nothing when the peer went quiet, closed first or sent too much.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[max_line];
  // The length is tested before a read, so a last read of up to 64 bytes can still follow 64
  // gathered ones. Bytes after the first newline are dropped, which fits one request per
  // connection.
  while (line.size() <= max_line) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = line.find('\n');
    if (end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

// A decimal number that is the whole text, within int.
std::optional<long> whole_number(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  std::size_t i = 0;
  // The sign counts towards the ten characters. "-12" starts at index 1 and gives 1, then 12, then
  // -12; a lone "-" is refused below.
  const bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The kernel recorded these credentials when the peer connected or, seen from the newcomer, when
// the running copy began to listen. `pid` is written only on success and may be null when the
// caller needs just the user check.
bool peer_is_us(int fd, std::uint32_t* pid) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  if (peer.uid != ::geteuid()) return false;
  if (pid != nullptr) *pid = static_cast<std::uint32_t>(peer.pid);
  return true;
}

}  // namespace

std::string single_instance_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is ignored, since it would make the folder depend on the working
  // directory and two copies could then miss each other. User 1000 without a runtime folder gets
  // /tmp/fernwalk-1000.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/fernwalk";
  return "/tmp/fernwalk-" + std::to_string(::geteuid());
}

bool prepare_private_folder(const std::string& folder, std::string& error) {
  // An existing entry is no failure here; the checks below decide whether it can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + errno_text();
    return false;
  }
  // Opened without following a link, then checked through the handle: what is checked is what
  // is used, even in a folder that others may write to (/tmp).
  Fd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (handle.fd < 0) {
    error = folder + " is not a folder: " + errno_text();
    return false;
  }
  struct stat info {};
  if (::fstat(handle.fd, &info) != 0) {
    error = "cannot inspect " + folder + ": " + errno_text();
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    error = folder + " belongs to another user";
    return false;
  }
  // The mask picks the group and other bits: 0755 leaves 055 and is tightened, 0700 leaves 0 and
  // is left alone. Ownership is tested first.
  if ((info.st_mode & 077) != 0 && ::fchmod(handle.fd, 0700) != 0) {
    error = "cannot close " + folder + " to other users: " + errno_text();
    return false;
  }
  return true;
}

// The paths are built from the member folder_, not from the parameter, which has been moved from
// by then. This needs folder_ to stay declared before them in the class.
SocketSingleInstance::SocketSingleInstance(int own_version_code, std::string folder)
    : own_code_(own_version_code),
      folder_(std::move(folder)),
      lock_path_(folder_ + "/lock"),
      socket_path_(folder_ + "/socket"),
      show_request_path_(folder_ + "/show-request") {}

// The order matters: the thread ends before its descriptors are closed, and the socket file is
// removed while the lock is still held, so a successor's new socket cannot be deleted by mistake.
// The join also waits for a callback in progress.
SocketSingleInstance::~SocketSingleInstance() {
  if (server_.joinable()) {
    const char stop = 's';
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], &stop, 1);
    server_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

bool SocketSingleInstance::folder_ready() {
  std::string error;
  if (prepare_private_folder(folder_, error)) return true;
  write_log("Single instance: " + error);
  return false;
}

bool SocketSingleInstance::try_lock() {
  // An flock belongs to the open file, so opening and locking again would conflict with this
  // object's own lock and report another copy.
  if (lock_fd_ >= 0) return true;
  if (!folder_ready()) return false;
  const int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    write_log("Single instance: cannot open " + lock_path_ + ": " + errno_text());
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The descriptor stays open because closing it gives up the lock. The lock file itself is never
  // deleted: a newcomer could otherwise lock a fresh file while the old one is still held.
  lock_fd_ = fd;
  return true;
}

// Tries at least once, even with a zero timeout, and polls every 50 ms. With 120 ms the attempts
// fall at about 0, 50, 100 and 150 ms, so the wait can run slightly over.
bool SocketSingleInstance::wait_for_lock(std::uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(50 * 1000);
  }
  return true;
}

std::optional<SocketSingleInstance::Reply> SocketSingleInstance::request(const std::string& line,
                                                                         std::uint32_t timeout_ms,
                                                                         bool want_reply) {
  sockaddr_un address;
  if (!socket_address(socket_path_, address)) return std::nullopt;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return std::nullopt;
  // A running copy whose queue of connections is full makes connect wait: not longer than this.
  set_timeouts(fd.fd, timeout_ms);
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  Reply reply;
  // Only a running copy of this user is talked to.
  if (!peer_is_us(fd.fd, &reply.pid)) return std::nullopt;
  // An empty line sends nothing: the connection alone proves presence and yields the pid. Without
  // `want_reply` the socket closes right after sending, and the running copy can still read the
  // queued line.
  if (!line.empty() && !send_all(fd.fd, line + "\n")) return std::nullopt;
  if (want_reply) {
    std::optional<std::string> text = read_line(fd.fd);
    if (!text) return std::nullopt;
    reply.text = std::move(*text);
  }
  return reply;
}

// The kernel completes the connection from the listen queue, so true means that a copy is
// listening, not that its thread is free to answer.
bool SocketSingleInstance::running_copy_present() {
  return request("", question_timeout_ms, false).has_value();
}

int SocketSingleInstance::running_copy_version_code() {
  const std::optional<Reply> reply = request("version", question_timeout_ms, true);
  if (!reply) return 0;
  const std::optional<long> code = whole_number(reply->text);
  return code && *code > 0 ? static_cast<int>(*code) : 0;
}

std::optional<std::intptr_t> SocketSingleInstance::send_newer_copy(int our_code,
                                                                   std::uint32_t timeout_ms) {
  // An answer of "0" comes back as a value, distinct from no value, which covers a failed
  // connection, a timeout or text that is not a number.
  const std::optional<Reply> reply = request("newer " + std::to_string(our_code), timeout_ms, true);
  if (!reply) return std::nullopt;
  const std::optional<long> answer = whole_number(reply->text);
  if (!answer) return std::nullopt;
  return static_cast<std::intptr_t>(*answer);
}

void SocketSingleInstance::ask_to_step_aside() {
  request("newer " + std::to_string(own_code_), question_timeout_ms, false);
}

void SocketSingleInstance::ask_to_exit() { ask_to_step_aside(); }

void SocketSingleInstance::request_show() {
  if (request("show", question_timeout_ms, false)) return;
  // Nobody answers yet: the running copy is still starting. It finds the request when it starts
  // serving, as a set event would wait for it.
  if (!folder_ready()) return;
  // The file stays empty, as its existence is the whole message; several requests before the
  // running copy serves merge into one.
  const int fd =
      ::open(show_request_path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

std::uint32_t SocketSingleInstance::running_copy_pid() {
  const std::optional<Reply> reply = request("", question_timeout_ms, false);
  return reply ? reply->pid : 0;
}

bool SocketSingleInstance::end_running_copy(std::uint32_t pid, std::uint32_t wait_ms) {
  if (!terminate_process(pid)) return false;
  wait_for_process_exit(pid, wait_ms);
  return true;
}

void SocketSingleInstance::serve_requests(
    std::function<void()> show_requested,
    std::function<std::intptr_t(int their_code)> newer_copy_requested) {
  // Without the lock, the unlink below could remove the socket of the copy that is really running.
  // A second call while the thread exists does nothing.
  if (server_.joinable() || lock_fd_ < 0) return;
  sockaddr_un address;
  if (!socket_address(socket_path_, address)) {
    write_log("Single instance: the socket path is too long: " + socket_path_);
    return;
  }
  // This copy holds the lock, so a socket file left there belongs to a copy that has ended.
  ::unlink(socket_path_.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    write_log("Single instance: no socket: " + errno_text());
    return;
  }
  // Connections are refused until listen, so the file mode is already narrowed when the first one
  // can arrive. The pipe comes last, so a failure in this chain leaves no pipe ends to close.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    write_log("Single instance: cannot serve on " + socket_path_ + ": " + errno_text());
    ::close(fd);
    return;
  }
  listen_fd_ = fd;
  // A show request that came while this copy was starting.
  if (::unlink(show_request_path_.c_str()) == 0 && show_requested) show_requested();
  // The thread starts after listen_fd_ and stop_pipe_ are set, and they stay unchanged until it is
  // joined, so it reads them without a lock. The callbacks are moved only now because a pending
  // show request may have used one above, on the caller's thread.
  server_ = std::thread(&SocketSingleInstance::serve_loop, this, std::move(show_requested),
                        std::move(newer_copy_requested));
}

// Handles one connection at a time on the server thread, callbacks included, so a slow callback
// holds up later copies and the destructor.
void SocketSingleInstance::serve_loop(std::function<void()> show_requested,
                                      std::function<std::intptr_t(int)> newer_copy_requested) {
  name_this_thread("fw-later-copies");
  for (;;) {
    pollfd waits[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the socket, so stopping wins over connections still waiting in the queue.
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    Fd client(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.fd < 0) continue;
    if (!peer_is_us(client.fd, nullptr)) continue;
    // Without a limit, a peer that connects and stays silent would block this loop, and with it
    // the destructor's join.
    set_timeouts(client.fd, request_read_ms);
    const std::optional<std::string> line = read_line(client.fd);
    if (!line) continue;  // a presence check, or a peer that said nothing in time
    if (*line == "show") {
      if (show_requested) show_requested();
      send_all(client.fd, "1\n");
    } else if (*line == "version") {
      send_all(client.fd, std::to_string(own_code_) + "\n");
    } else if (line->rfind("newer ", 0) == 0) {
      // Six characters are the length of "newer ", so "newer 10203" leaves "10203".
      const std::optional<long> code = whole_number(line->substr(6));
      // Stays 0, the refusal, when the code is malformed or not positive or no callback was given,
      // so the newcomer still gets a reply and need not wait for its timeout.
      std::intptr_t answer = 0;
      if (code && *code > 0 && newer_copy_requested) {
        answer = newer_copy_requested(static_cast<int>(*code));
      }
      send_all(client.fd, std::to_string(answer) + "\n");
    }
  }
}

}  // namespace fernwalk
