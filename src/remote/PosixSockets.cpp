// TCP over POSIX sockets. Accepted sockets are non-blocking: every wait is a poll()
// with the caller's bound, so a client that stops reading cannot hold a send.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "remote/Sockets.h"

namespace lorvex::remote::net {

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer gives EPIPE, not SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

std::string lastError() { return std::system_category().message(errno); }

// Keeps the wait within 0 to 60000 ms. poll() takes a negative timeout as no limit, so -5 becomes
// 0; 90000 becomes 60000.
int waitMs(std::chrono::milliseconds wait) {
  return wait.count() < 0 ? 0 : wait.count() > 60'000 ? 60'000 : static_cast<int>(wait.count());
}

// Non-blocking mode is required, as receive() and sendAll() depend on EAGAIN to return to their
// bounded waits. FD_CLOEXEC keeps the descriptor out of programs this process executes.
bool prepare(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  return true;
}

// An address of either family, from its numeric text.
struct Address {
  // Large enough for either family and zeroed, so fields not set later stay 0.
  sockaddr_storage storage{};
  socklen_t size = 0;
};

// Tries IPv4, then IPv6. inet_pton() reads numeric text only, so a host name gives no value and no
// name lookup can block.
std::optional<Address> numericAddress(const std::string& host, std::uint16_t port) {
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.size = sizeof(sockaddr_in);
    return a;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.size = sizeof(sockaddr_in6);
    return a;
  }
  return std::nullopt;
}

Peer describe(const sockaddr_storage& s) {
  Peer p;
  char text[INET6_ADDRSTRLEN] = {};
  if (s.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&s);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    p.port = ntohs(v4->sin_port);
    p.loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  } else if (s.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&s);
    p.port = ntohs(v6->sin6_port);
    // An IPv4 peer on an IPv6 socket appears as ::ffff:a.b.c.d. The last four bytes are shown and
    // judged as the IPv4 address they are.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      const unsigned char* b = v6->sin6_addr.s6_addr + 12;
      ::inet_ntop(AF_INET, b, text, sizeof text);
      p.loopback = b[0] == 127;
    } else {
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      p.loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
  }
  p.host = text;
  return p;
}

// Owns one connected descriptor. Only close() and interrupt() take the mutex, so receiving or
// sending must not overlap close(), while interrupt() may come from another thread.
class PosixConnection final : public Connection {
 public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { close(); }

  // Gives the number of bytes read, 0 when nothing came within the wait, or -1 when the connection
  // is over. A recv() of 0 means the peer has closed its side, so it becomes -1 and not 0.
  long receive(char* buffer, std::size_t n, std::chrono::milliseconds wait) override {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs(wait));
    if (ready == 0) return 0;
    if (ready < 0) return errno == EINTR ? 0 : -1;
    const ssize_t got = ::recv(fd_, buffer, n, 0);
    if (got > 0) return static_cast<long>(got);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;
  }

  // One deadline covers all the data, however many pieces it takes. The socket is tried first, and
  // poll() is used only when it takes nothing more. On false, part of the data may already have
  // gone out.
  bool sendAll(std::string_view data, std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!data.empty()) {
      const ssize_t sent = ::send(fd_, data.data(), data.size(), kSendFlags);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, waitMs(left)) < 0 && errno != EINTR) return false;
      // An interrupted poll() leaves revents at 0, so the loop goes on to try again.
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
  }

  // shutdown() wakes a poll() waiting on the socket but keeps the descriptor open, so its number
  // cannot be reused under the thread still using it.
  void interrupt() override {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close(), such as the destructor's, do nothing.
    fd_ = -1;
  }

 private:
  std::mutex mutex_;  // between close() and interrupt() from another thread
  int fd_;
};

class PosixListener final : public Listener {
 public:
  PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~PosixListener() override { ::close(fd_); }

  std::uint16_t port() const override { return port_; }

  // A null result means a timeout or a failure alike, and peer is then left untouched.
  std::unique_ptr<Connection> accept(std::chrono::milliseconds wait, Peer& peer) override {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs(wait)) <= 0) return nullptr;
    sockaddr_storage from{};
    socklen_t size = sizeof from;
    const int fd = ::accept(fd_, reinterpret_cast<sockaddr*>(&from), &size);
    if (fd < 0) return nullptr;
    if (!prepare(fd)) {
      ::close(fd);
      return nullptr;
    }
    // Answers are short lines: each goes out at once instead of waiting for the last one's acknowledgement.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer = describe(from);
    return std::make_unique<PosixConnection>(fd);
  }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace

ListenResult listenOn(const std::string& host, std::uint16_t port) {
  ListenResult result;
  const auto address = numericAddress(host, port);
  if (!address) {
    result.error = host + " is not a numeric IPv4 or IPv6 address";
    return result;
  }
  const int fd = ::socket(address->storage.ss_family, SOCK_STREAM, 0);
  if (fd < 0) {
    result.error = "no socket: " + lastError();
    return result;
  }
  // A console started again takes its port back while the old connections wait out TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address->storage), address->size) < 0 || ::listen(fd, 16) < 0 ||
      !prepare(fd)) {
    // Read before close(), which may change errno.
    result.error = lastError();
    ::close(fd);
    return result;
  }
  // With port 0 the system picks one, so the real port is read back from the socket.
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  result.listener = std::make_unique<PosixListener>(fd, describe(bound).port);
  return result;
}

ConnectResult connectTo(const std::string& host, std::uint16_t port, std::chrono::milliseconds wait) {
  ConnectResult result;
  const auto address = numericAddress(host, port);
  if (!address) {
    result.error = host + " is not a numeric IPv4 or IPv6 address";
    return result;
  }
  const int fd = ::socket(address->storage.ss_family, SOCK_STREAM, 0);
  if (fd < 0 || !prepare(fd)) {
    result.error = "no socket: " + lastError();
    if (fd >= 0) ::close(fd);
    return result;
  }
  // A non-blocking connect() usually answers EINPROGRESS and finishes later; success at once skips
  // the wait.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address->storage), address->size) != 0) {
    if (errno != EINPROGRESS) {
      result.error = lastError();
      ::close(fd);
      return result;
    }
    pollfd p{fd, POLLOUT, 0};
    int failure = 0;
    socklen_t size = sizeof failure;
    if (::poll(&p, 1, waitMs(wait)) <= 0) {
      result.error = "no answer within " + std::to_string(wait.count()) + " ms";
      ::close(fd);
      return result;
    }
    // A writable socket only says that the attempt has ended. SO_ERROR tells how, with 0 for
    // connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) {
      // failure is 0 here only when getsockopt() itself failed, and then errno has the reason.
      result.error = std::system_category().message(failure ? failure : errno);
      ::close(fd);
      return result;
    }
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  result.connection = std::make_unique<PosixConnection>(fd);
  return result;
}

std::optional<bool> loopbackAddress(const std::string& host) {
  // The port plays no part in the answer, so 0 will do. A name such as "localhost" gives no value.
  const auto a = numericAddress(host, 0);
  if (!a) return std::nullopt;
  return describe(a->storage).loopback;
}

}  // namespace lorvex::remote::net
