// Serial ports on Linux: termios in raw mode on a non-blocking descriptor, with
// time-outs done by ppoll so that a vanished device is noticed instead of spun on.

#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "link/NumberText.h"
#include "link/SerialPort.h"
#include "link/SimulatedPorts.h"

namespace lorvex {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// No flow control means a UART always drains; output that cannot move for this
// long belongs to a wedged driver or a pty nobody reads, and waiting longer
// would only hang the caller.
constexpr int kWriteStallMs = 5000;
// Longest read time-out honoured; larger values (and infinity) are clamped.
constexpr double kMaxTimeoutSeconds = 7.0 * 24 * 3600;

struct Rate {
  int baud;
  speed_t code;
};

constexpr Rate kRates[] = {
    {50, B50},           {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},         {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600},       {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<speed_t> speedCode(int baud) {
  for (const Rate& r : kRates)
    if (r.baud == baud) return r.code;
  return std::nullopt;
}

std::string errnoText(int err) { return std::system_category().message(err); }

// Absolute and explicitly relative paths are used as given; anything else is a
// device name under /dev (ttyUSB0, pts/3, and COM3 too: no special case here).
std::string devicePath(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.starts_with("./") || name.starts_with("../")) return name;
  return "/dev/" + name;
}

std::chrono::nanoseconds toTimeout(double seconds) {
  if (!(seconds > 0)) return std::chrono::nanoseconds{0};  // also NaN
  seconds = std::min(seconds, kMaxTimeoutSeconds);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

std::string groupName(gid_t gid) {
  group grp{};
  group* found = nullptr;
  std::vector<char> buf(4096);
  while (getgrgid_r(gid, &grp, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return found ? std::string(found->gr_name) : std::string();
}

// Raw 8N1 without flow control at `speed`. VMIN=VTIME=0 so read() never blocks
// in the line discipline; waiting is done by ppoll.
bool configure(int fd, speed_t speed) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

// USB adapters otherwise hold received bytes back for up to 16 ms, which at one
// byte per read dominates a register transaction. Ptys and some drivers refuse;
// that is harmless.
void requestLowLatency(int fd) {
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY)) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  (void)ioctl(fd, TIOCSSERIAL, &ss);
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, std::string path, int baud, double timeoutSeconds)
      : fd_(fd), path_(std::move(path)), baud_(baud), timeout_(toTimeout(timeoutSeconds)) {}
  ~PosixSerialPort() override { close(); }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  bool write(const std::uint8_t* data, std::size_t n) override {
    if (!checkOpen()) return false;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, data + done, n - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN) return fail("write failed", errno);
      pollfd p{fd_, POLLOUT, 0};
      const int pr = ::poll(&p, 1, kWriteStallMs);
      if (pr < 0) {
        if (errno == EINTR) continue;
        return fail("write failed", errno);
      }
      if (pr == 0) return fail("write stalled: the output does not drain");
      if (!(p.revents & POLLOUT)) return fail("write failed: the device is gone");
    }
    return true;
  }

  long read(std::uint8_t* buf, std::size_t n) override { return readUpTo(buf, n, true); }
  long readSome(std::uint8_t* buf, std::size_t n) override { return readUpTo(buf, n, false); }

  // `whole`: wait (at most the time-out) for all n bytes; otherwise return with the
  // first bytes that came.
  long readUpTo(std::uint8_t* buf, std::size_t n, bool whole) {
    if (!checkOpen()) return -1;
    if (n == 0) return 0;
    std::size_t got = 0;
    bool haveDeadline = false;
    bool hangup = false;
    Clock::time_point deadline;
    for (;;) {
      // Try first: when the bytes are already there this is the only syscall.
      const ssize_t r = ::read(fd_, buf + got, n - got);
      if (r > 0) {
        got += static_cast<std::size_t>(r);
        if (got == n || !whole) return static_cast<long>(got);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else if (r < 0 && errno != EAGAIN) {
        // A pty whose master has closed ends here with EIO.
        fail("read failed", errno);
        return -1;
      } else if (hangup) {
        // Hung up and nothing left: a hung-up tty reads as end-of-file forever.
        fail("read failed: the device is gone");
        return -1;
      }
      std::chrono::nanoseconds left = timeout_;
      if (!haveDeadline) {
        deadline = Clock::now() + timeout_;
        haveDeadline = true;
      } else {
        left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        // Ends the call even if a driver keeps reporting input it never delivers.
        if (left <= std::chrono::nanoseconds::zero()) return static_cast<long>(got);
      }
      const auto ns = left.count();
      const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      pollfd p{fd_, POLLIN, 0};
      const int pr = ::ppoll(&p, 1, &ts, nullptr);
      if (pr < 0) {
        if (errno == EINTR) continue;
        fail("read failed", errno);
        return -1;
      }
      if (pr == 0) return static_cast<long>(got);  // time-out
      if (p.revents & POLLNVAL) {
        fail("read failed: the port was closed");
        return -1;
      }
      // POLLHUP/POLLERR: take whatever is still buffered, then report the error.
      if (p.revents & (POLLHUP | POLLERR)) hangup = true;
    }
  }

  long waiting() override {
    if (!checkOpen()) return -1;
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0) {
      fail("cannot query the input", errno);
      return -1;
    }
    return count;
  }

  bool discardInput() override {
    if (!checkOpen()) return false;
    if (tcflush(fd_, TCIFLUSH) != 0) return fail("cannot discard the input", errno);
    return true;
  }

  bool setBaudRate(int baud) override {
    if (!checkOpen()) return false;
    const auto code = speedCode(baud);
    if (!code) return fail("baud rate " + std::to_string(baud) + " is not supported");
    termios t{};
    if (tcgetattr(fd_, &t) != 0 || cfsetispeed(&t, *code) != 0 || cfsetospeed(&t, *code) != 0 ||
        tcsetattr(fd_, TCSANOW, &t) != 0)
      return fail("cannot set baud rate " + std::to_string(baud), errno);
    baud_ = baud;
    return true;
  }

  int baudRate() const override { return baud_; }
  void setReadTimeout(double seconds) override { timeout_ = toTimeout(seconds); }

  void close() override {
    if (fd_ < 0) return;
    // The exclusive flag lives on the tty, not on our descriptor: with other
    // descriptors still open (a pty) it would outlast us and lock others out.
    (void)ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also drops the flock
    fd_ = -1;
  }

  bool isOpen() const override { return fd_ >= 0; }
  const std::string& name() const override { return path_; }
  std::string lastError() const override { return lastError_; }

 private:
  bool checkOpen() {
    if (fd_ >= 0) return true;
    return fail("the port is not open");
  }
  bool fail(const std::string& what) {
    lastError_ = "Port " + path_ + ": " + what;
    return false;
  }
  bool fail(const std::string& what, int err) { return fail(what + ": " + errnoText(err)); }

  int fd_;
  std::string path_;
  int baud_;
  std::chrono::nanoseconds timeout_;
  std::string lastError_;
};

OpenResult openFailure(OpenError error, std::string message) {
  OpenResult r;
  r.error = error;
  r.message = std::move(message);
  return r;
}

OpenResult openErrnoFailure(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return openFailure(OpenError::NotFound, "Port " + path + " does not exist");
    case ENXIO:
    case ENODEV:
      return openFailure(OpenError::NotFound, "Port " + path + " has no device behind it");
    case EBUSY:
    case EWOULDBLOCK:
      return openFailure(OpenError::InUse, "Port " + path + " is in use by another program");
    case EACCES:
    case EPERM: {
      struct stat st {};
      std::string group;
      if (::stat(path.c_str(), &st) == 0) group = groupName(st.st_gid);
      std::string msg = "No permission to open " + path;
      if (group == "root") msg += ": it belongs to root";
      else if (!group.empty()) msg += ": add your user to the group '" + group + "'";
      return openFailure(OpenError::PermissionDenied, msg);
    }
    default:
      return openFailure(OpenError::Other, "Cannot open port " + path + ": " + errnoText(err));
  }
}

// --- Port listing from sysfs ---

std::string readFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

std::optional<int> readInt(const fs::path& file) { return numtext::parseLeadingInt(readFirstLine(file)); }

// Kernels without the sysfs "type" attribute: ask the driver directly.
std::optional<int> probeUartType(const std::string& devPath) {
  const int fd = ::open(devPath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  serial_struct ss{};
  const bool ok = ioctl(fd, TIOCGSERIAL, &ss) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return ss.type;
}

const char* uartTypeName(int type) {
  static const char* const names[] = {nullptr, "8250",     "16450",  "16550", "16550A", "Cirrus", "16650",   "16650V2",
                                      "16750", "Startech", "16C950", "16654", "16850",  "RSA",    "NS16550A"};
  if (type < 0 || type >= static_cast<int>(std::size(names))) return nullptr;
  return names[type];
}

std::optional<std::string> usbDescription(fs::path dir, const fs::path& stop) {
  const std::string stopText = stop.string();
  while (dir.string().size() > stopText.size() && dir.string().starts_with(stopText)) {
    std::error_code ec;
    if (fs::exists(dir / "idVendor", ec)) {
      const std::string product = readFirstLine(dir / "product");
      const std::string maker = readFirstLine(dir / "manufacturer");
      if (product.empty())
        return "USB serial device " + readFirstLine(dir / "idVendor") + ":" + readFirstLine(dir / "idProduct");
      return maker.empty() ? product : product + " (" + maker + ")";
    }
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// ttyS2 before ttyS10: runs of digits compare by value.
bool naturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      if (ei - i != ej - j) return ei - i < ej - j;
      const int c = a.compare(i, ei - i, b, j, ej - j);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

namespace posix {

std::vector<PortInfo> listSerialPortsUnder(const std::string& sysRoot) {
  std::vector<std::pair<std::string, PortInfo>> found;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(sysRoot, ec);
  const fs::path devicesRoot = root / "devices";
  for (const auto& entry : fs::directory_iterator(root / "class" / "tty", ec)) {
    const std::string tty = entry.path().filename().string();
    const fs::path ttyDir = entry.path();
    std::error_code e;
    // Virtual consoles, ptys and the like have no device behind them.
    const fs::path device = fs::canonical(ttyDir / "device", e);
    if (e) continue;
    std::string devName = tty;  // sysfs writes '/' in device names as '!'
    std::replace(devName.begin(), devName.end(), '!', '/');
    const std::string devPath = "/dev/" + devName;

    // Serial-core ports exist for every possible UART slot; an empty slot has
    // type 0 (PORT_UNKNOWN) and would only fail to open.
    std::optional<int> uartType = readInt(ttyDir / "type");
    if (!uartType && fs::canonical(device / "driver", e).filename() == "serial8250") {
      uartType = probeUartType(devPath);
      if (!uartType) continue;
    }
    if (uartType && *uartType == PORT_UNKNOWN) continue;

    std::string description;
    const std::string devText = device.string();
    if (devText.find("/bluetooth/") != std::string::npos) {
      description = tty + " (Bluetooth)";
    } else if (auto usb = usbDescription(device, devicesRoot)) {
      description = *usb;
    } else if (const char* typeName = uartType ? uartTypeName(*uartType) : nullptr) {
      description = tty + " (" + typeName + ")";
    } else {
      description = tty + " (serial port)";
    }
    found.push_back({tty, PortInfo{devPath, description}});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return naturalLess(a.first, b.first); });
  std::vector<PortInfo> ports;
  ports.reserve(found.size());
  for (auto& f : found) ports.push_back(std::move(f.second));
  return ports;
}

}  // namespace posix

OpenResult openSerialPort(const std::string& name, int baud, double readTimeoutSeconds) {
  const std::string path = devicePath(name);
  if (path.empty()) return openFailure(OpenError::NotFound, "No port given");
  const auto speed = speedCode(baud);
  if (!speed)
    return openFailure(OpenError::BadBaudRate,
                       "Port " + path + ": baud rate " + std::to_string(baud) + " is not supported");

  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return openErrnoFailure(path, errno);
  auto giveUp = [fd](OpenResult r) {
    ::close(fd);
    return r;
  };

  // flock first: it also holds against root, which TIOCEXCL lets through. Only
  // once the port is ours may we set the tty's exclusive flag.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return giveUp(openErrnoFailure(path, errno == EWOULDBLOCK ? EBUSY : errno));
  termios probe{};
  if (tcgetattr(fd, &probe) != 0) {
    const int err = errno;
    return giveUp(openFailure(OpenError::Other, "Port " + path + " is not a serial port: " + errnoText(err)));
  }
  (void)ioctl(fd, TIOCEXCL);
  if (!configure(fd, *speed)) {
    const int err = errno;
    (void)ioctl(fd, TIOCNXCL);
    return giveUp(openFailure(OpenError::Other, "Cannot configure port " + path + ": " + errnoText(err)));
  }
  requestLowLatency(fd);
  tcflush(fd, TCIFLUSH);

  OpenResult r;
  r.port = std::make_unique<PosixSerialPort>(fd, path, baud, readTimeoutSeconds);
  return r;
}

std::vector<PortInfo> listSerialPorts() {
  // Pseudo-terminals have no sysfs device; the simulator's published ones are added,
  // after the hardware, marked as simulated.
  std::vector<PortInfo> ports = posix::listSerialPortsUnder("/sys");
  for (PortInfo& p : simulatedPortInfos())
    if (std::none_of(ports.begin(), ports.end(), [&](const PortInfo& q) { return q.device == p.device; }))
      ports.push_back(std::move(p));
  return ports;
}

bool serialDevicePresent(const std::string& name) {
  const std::string path = devicePath(name);
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace lorvex
