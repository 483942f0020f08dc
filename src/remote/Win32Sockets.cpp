// TCP over Winsock, the twin of PosixSockets.cpp: non-blocking sockets, and select()
// for every wait, bounded by the caller.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <system_error>

#include "remote/Sockets.h"

#ifdef _MSC_VER
#pragma comment(lib, "ws2_32")
#endif

namespace lorvex::remote::net {

namespace {

// Reads the calling thread's last Winsock error, so it must run before another socket call, such
// as closesocket(), can replace it.
std::string lastError() { return std::system_category().message(WSAGetLastError()); }

// Winsock counts its users: each object that needs it holds one.
class WinsockUser {
 public:
  WinsockUser() {
    WSADATA data;
    // Asks for Winsock 2.2. The result is kept so that the destructor calls WSACleanup only after
    // a start that succeeded, which keeps the count balanced.
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUser() {
    if (started_) WSACleanup();
  }
  WinsockUser(const WinsockUser&) = delete;
  WinsockUser& operator=(const WinsockUser&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// Keeps a wait within 0 to 60 seconds and splits it for select(): 1500 ms becomes 1 s and 500000
// microseconds, and a negative wait becomes a poll. A caller that wants more than a minute has to
// wait again.
timeval interval(std::chrono::milliseconds wait) {
  const long long ms = wait.count() < 0 ? 0 : wait.count() > 60'000 ? 60'000 : wait.count();
  timeval tv;
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

// 1 when `s` is ready for reading (or writing), 0 when the wait ended first, -1 on an error.
int ready(SOCKET s, bool forWrite, std::chrono::milliseconds wait) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval tv = interval(wait);
  // Winsock ignores the first argument, so 0 will do. select() overwrites the sets, which
  // afterwards hold just the sockets that are ready or failed.
  const int n = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &failed, &tv);
  if (n == SOCKET_ERROR) return -1;
  if (n == 0) return 0;
  return FD_ISSET(s, &failed) ? -1 : 1;
}

bool nonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

struct Address {
  sockaddr_storage storage{};
  int size = 0;
};

// Tries IPv4 first, then IPv6, and looks no names up, so "localhost" gives no value. The port is
// stored in network byte order.
std::optional<Address> numericAddress(const std::string& host, std::uint16_t port) {
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.size = sizeof(sockaddr_in);
    return a;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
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
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    p.port = ntohs(v4->sin_port);
    p.loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  } else if (s.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&s);
    p.port = ntohs(v6->sin6_port);
    const unsigned char* b = v6->sin6_addr.s6_addr;
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, kMapped, sizeof kMapped) == 0) {
      inet_ntop(AF_INET, b + 12, text, sizeof text);
      p.loopback = b[12] == 127;
    } else {
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      p.loopback = std::memcmp(b, kLoopback, sizeof kLoopback) == 0;
    }
  }
  p.host = text;
  return p;
}

// Takes ownership of a connected, non-blocking socket. Its methods depend on that mode: ready()
// does the waiting, and recv() and send() return at once.
class Win32Connection final : public Connection {
 public:
  explicit Win32Connection(SOCKET s) : socket_(s) {}
  ~Win32Connection() override { close(); }

  // Returns the number of bytes read, 0 when nothing came within the wait, and -1 when the peer
  // has closed or the socket failed. recv() itself gives 0 for a closed peer, so that case becomes
  // -1 to keep it apart from a timeout.
  long receive(char* buffer, std::size_t n, std::chrono::milliseconds wait) override {
    const int r = ready(socket_, false, wait);
    if (r <= 0) return r;
    const int got = recv(socket_, buffer, static_cast<int>(n > 65536 ? 65536 : n), 0);
    if (got > 0) return got;
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;
  }

  // Sends first and waits only when the socket takes no more, so data that fits goes out even with
  // a limit of 0. The deadline covers the whole text, not each chunk; on false, a part of it may
  // already have been sent.
  bool sendAll(std::string_view data, std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!data.empty()) {
      const int chunk = static_cast<int>(data.size() > 65536 ? 65536 : data.size());
      const int sent = send(socket_, data.data(), chunk, 0);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A ready() of 0 is no failure here: interval() cuts long waits to a minute, so the loop
      // tries again until the deadline has passed.
      if (left.count() <= 0 || ready(socket_, true, left) < 0) return false;
    }
    return true;
  }

  void interrupt() override {
    std::lock_guard lock(mutex_);
    if (socket_ != INVALID_SOCKET) shutdown(socket_, SD_BOTH);
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    // Marks the socket as gone, so that a second close(), such as the destructor's, and a late
    // interrupt() do nothing.
    socket_ = INVALID_SOCKET;
  }

 private:
  // Destroyed after the destructor's body has closed the socket, so this object's WSACleanup comes
  // after its closesocket().
  WinsockUser winsock_;
  std::mutex mutex_;  // between close() and interrupt() from another thread
  SOCKET socket_;
};

class Win32Listener final : public Listener {
 public:
  Win32Listener(SOCKET s, std::uint16_t port) : socket_(s), port_(port) {}
  ~Win32Listener() override { closesocket(socket_); }

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<Connection> accept(std::chrono::milliseconds wait, Peer& peer) override {
    if (ready(socket_, false, wait) <= 0) return nullptr;
    sockaddr_storage from{};
    int size = sizeof from;
    const SOCKET s = ::accept(socket_, reinterpret_cast<sockaddr*>(&from), &size);
    if (s == INVALID_SOCKET) return nullptr;
    if (!nonBlocking(s)) {
      closesocket(s);
      return nullptr;
    }
    // Answers are short lines: each goes out at once instead of waiting for the last one's acknowledgement.
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    peer = describe(from);
    return std::make_unique<Win32Connection>(s);
  }

 private:
  WinsockUser winsock_;
  SOCKET socket_;
  std::uint16_t port_;
};

}  // namespace

ListenResult listenOn(const std::string& host, std::uint16_t port) {
  ListenResult result;
  // Covers the calls up to the return. By then the listener has been built and holds a WinsockUser
  // of its own, so the count does not drop to zero in between.
  WinsockUser winsock;
  if (!winsock.started()) {
    result.error = "Winsock did not start";
    return result;
  }
  const auto address = numericAddress(host, port);
  if (!address) {
    result.error = host + " is not a numeric IPv4 or IPv6 address";
    return result;
  }
  const SOCKET s = socket(address->storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    result.error = "no socket: " + lastError();
    return result;
  }
  // Windows' SO_REUSEADDR would let another program take the port over; this keeps it ours.
  const BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address->storage), address->size) == SOCKET_ERROR ||
      listen(s, 16) == SOCKET_ERROR || !nonBlocking(s)) {
    result.error = lastError();
    closesocket(s);
    return result;
  }
  sockaddr_storage bound{};
  int size = sizeof bound;
  // With port 0 Windows picks a free port, so the real number is read back from the bound socket.
  getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size);
  result.listener = std::make_unique<Win32Listener>(s, describe(bound).port);
  return result;
}

ConnectResult connectTo(const std::string& host, std::uint16_t port, std::chrono::milliseconds wait) {
  ConnectResult result;
  WinsockUser winsock;
  if (!winsock.started()) {
    result.error = "Winsock did not start";
    return result;
  }
  const auto address = numericAddress(host, port);
  if (!address) {
    result.error = host + " is not a numeric IPv4 or IPv6 address";
    return result;
  }
  const SOCKET s = socket(address->storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET || !nonBlocking(s)) {
    result.error = "no socket: " + lastError();
    if (s != INVALID_SOCKET) closesocket(s);
    return result;
  }
  // On a non-blocking socket connect() normally returns at once with WSAEWOULDBLOCK, and the
  // socket becomes writable when the connection is made.
  if (connect(s, reinterpret_cast<const sockaddr*>(&address->storage), address->size) == SOCKET_ERROR) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      result.error = lastError();
      closesocket(s);
      return result;
    }
    // A refused connection shows in the set of failures.
    if (ready(s, true, wait) <= 0) {
      result.error = "no connection within " + std::to_string(wait.count()) + " ms";
      closesocket(s);
      return result;
    }
  }
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  result.connection = std::make_unique<Win32Connection>(s);
  return result;
}

std::optional<bool> loopbackAddress(const std::string& host) {
  WinsockUser winsock;
  const auto a = numericAddress(host, 0);
  if (!a) return std::nullopt;
  return describe(a->storage).loopback;
}

}  // namespace lorvex::remote::net
