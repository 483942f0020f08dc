#pragma once
// TCP for the remote-control server: exactly what it needs. POSIX sockets on
// Unix-likes (PosixSockets.cpp), Winsock on Windows (Win32Sockets.cpp); the build picks
// one by its file name, as the serial ports do. Every wait is bounded by its caller.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex::remote::net {

struct Peer {
  std::string host;  // numeric; an IPv4 client of an IPv6 socket in its IPv4 form
  std::uint16_t port = 0;
  bool loopback = false;  // 127.0.0.0/8 or ::1
  // "127.0.0.1:50312", "[::1]:50312"
  std::string text() const;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Waits up to `wait` for bytes and reads up to `n` of them: the count read, 0 when
  // none came in time, -1 when the peer has closed or the connection failed.
  virtual long receive(char* buffer, std::size_t n, std::chrono::milliseconds wait) = 0;
  // Sends every byte within `limit`; false when the time ran out (the peer does not
  // read) or the connection failed.
  virtual bool sendAll(std::string_view data, std::chrono::milliseconds limit) = 0;
  // Ends a receive or send under way on another thread; safe from any thread.
  virtual void interrupt() = 0;
  virtual void close() = 0;
};

class Listener {
 public:
  virtual ~Listener() = default;
  // The port it got (the one asked for, or the free one chosen for port 0).
  virtual std::uint16_t port() const = 0;
  // Waits up to `wait` for a client; null when none came.
  virtual std::unique_ptr<Connection> accept(std::chrono::milliseconds wait, Peer& peer) = 0;
};

struct ListenResult {
  std::unique_ptr<Listener> listener;  // null on failure
  std::string error;                   // why, for the console
};

// Listens on the numeric address `host` (IPv4 or IPv6) and `port`.
ListenResult listenOn(const std::string& host, std::uint16_t port);

struct ConnectResult {
  std::unique_ptr<Connection> connection;  // null on failure
  std::string error;                       // why
};

// A client's connection to the numeric address `host` and `port`, within `wait`.
ConnectResult connectTo(const std::string& host, std::uint16_t port, std::chrono::milliseconds wait);

// Whether the numeric address `host` is a loopback one; none when it is not a numeric address.
std::optional<bool> loopbackAddress(const std::string& host);

}  // namespace lorvex::remote::net
