#pragma once
// The console's end of a simulated device's pseudo-terminal, bare: raw termios at a
// rate, frames out and bytes back, for tests of the simulator's wire.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "Device.h"
#include "RegisterDevice.h"

namespace lorvex::testing {

class PtyPort {
 public:
  PtyPort(const std::string& path, int baud) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ >= 0) setBaud(baud);
  }
  ~PtyPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // 9600, 19200 or 115200.
  void setBaud(int baud) {
    const speed_t code = baud == 9600 ? B9600 : baud == 19200 ? B19200 : B115200;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  bool send(const sim::Bytes& b) { return ::write(fd_, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }
  bool send(const sim::Frame& f) { return send(sim::Bytes(f.begin(), f.end())); }
  // Up to `want` bytes, waiting at most `timeout` in all.
  sim::Bytes receive(std::size_t want, std::chrono::milliseconds timeout) {
    sim::Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < want) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0 || !(p.revents & POLLIN)) break;
      std::uint8_t buf[16];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, want - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
  // The reply to `f`, or what came of it within `timeout`.
  sim::Bytes transact(const sim::Frame& f, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
    return send(f) ? receive(4, timeout) : sim::Bytes{};
  }

 private:
  int fd_;
};

}  // namespace lorvex::testing
