#pragma once
// The floor of the register benchmarks: raw termios with the register layer's byte
// pattern (three bytes, a look at the input, the fourth byte, then reads of the reply's
// bytes still to come, each first tried and then waited for with poll, taking what is
// in), and nothing else: no queue, packet ring, log or store.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "link/Frame.h"

namespace lorvex::bench {

class RawLink {
 public:
  RawLink() = default;
  ~RawLink() { close(); }
  RawLink(const RawLink&) = delete;
  RawLink& operator=(const RawLink&) = delete;

  bool open(const std::string& port, int baud) {
    fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &t);
    if (!setBaud(baud)) return false;
    tcflush(fd_, TCIFLUSH);
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The rates the lasers talk at; false for another.
  bool setBaud(int baud) {
    speed_t s;
    switch (baud) {
      case 9600:
        s = B9600;
        break;
      case 19200:
        s = B19200;
        break;
      case 38400:
        s = B38400;
        break;
      case 57600:
        s = B57600;
        break;
      case 115200:
        s = B115200;
        break;
      default:
        return false;
    }
    termios t{};
    tcgetattr(fd_, &t);
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  // The reply's status bits, or -1 when no whole reply came; `value` its data.
  int exchange(int reg, int data, bool write, int* value = nullptr) {
    const auto frame = buildRequest(reg, data, write);
    for (int i = 0; i < 3; ++i)
      if (::write(fd_, &frame[i], 1) != 1) return -1;
    int waiting = 0;
    ioctl(fd_, FIONREAD, &waiting);
    if (::write(fd_, &frame[3], 1) != 1) return -1;
    std::uint8_t reply[4];
    for (std::size_t have = 0; have < 4;) {
      const ssize_t got = readSome(reply + have, 4 - have);
      if (got <= 0) return -1;
      have += static_cast<std::size_t>(got);
    }
    if (value) *value = reply[2] << 8 | reply[3];
    return reply[0] & 3;
  }

 private:
  ssize_t readSome(std::uint8_t* buf, std::size_t n) {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got > 0) return got;
      if (got < 0 && errno != EAGAIN) return -1;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 250) <= 0) return -1;
    }
  }
  int fd_ = -1;
};

}  // namespace lorvex::bench
