#pragma once
// A plain TCP client for the remote-control server's tests: it sends lines and reads
// answer lines, and every wait has a bound that only a hang reaches. BSD sockets, or
// Winsock in the Windows build of the tests (its own calls, not the server's back end).

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace lorvex::testing {

class ScpiTestClient {
 public:
  // Connects to 127.0.0.1:port; connected() says whether it did.
  explicit ScpiTestClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ != kNone && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
  }
  ~ScpiTestClient() { close(); }
  ScpiTestClient(const ScpiTestClient&) = delete;
  ScpiTestClient& operator=(const ScpiTestClient&) = delete;

  bool connected() const { return fd_ != kNone; }
  // The port the server sees this client on.
  std::uint16_t localPort() const {
    sockaddr_in a{};
    AddressSize n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }

  bool send(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const auto n = ::send(fd_, text.data() + at, static_cast<Count>(text.size() - at), kNoSignal);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next answer line without its LF; none when the server closed or nothing came in the bound.
  std::optional<std::string> readLine() {
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!fill()) return std::nullopt;
    }
  }

  // A query and its one answer line.
  std::optional<std::string> ask(const std::string& query) {
    if (!send(query + "\n")) return std::nullopt;
    return readLine();
  }

  // Whether the server closes the connection (within the bound); what it sends first is read and dropped.
  bool closedByServer() {
    while (fill()) buffer_.clear();
    return closed_;
  }

  void close() {
#ifdef _WIN32
    if (fd_ != kNone) ::closesocket(fd_);
#else
    if (fd_ != kNone) ::close(fd_);
#endif
    fd_ = kNone;
  }

 private:
  // Reads what has come; false on the server's close or when the bound passed.
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    const int bound = static_cast<int>(std::chrono::milliseconds(kBound).count());
#ifdef _WIN32
    if (::WSAPoll(&p, 1, bound) <= 0) return false;
#else
    if (::poll(&p, 1, bound) <= 0) return false;
#endif
    char buf[65536];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

#ifdef _WIN32
  // Winsock counts its users; the client is one for as long as it lives.
  struct Winsock {
    Winsock() {
      WSADATA data;
      ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { ::WSACleanup(); }
  } winsock_;
  using Socket = SOCKET;
  using AddressSize = int;
  using Count = int;
  static constexpr Socket kNone = INVALID_SOCKET;
  static constexpr int kNoSignal = 0;  // no SIGPIPE to keep away
#else
  using Socket = int;
  using AddressSize = socklen_t;
  using Count = std::size_t;
  static constexpr Socket kNone = -1;
  static constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

  static constexpr std::chrono::seconds kBound{30};
  Socket fd_ = kNone;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace lorvex::testing
