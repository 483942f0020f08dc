#pragma once
// The console's own serial-port layer: exactly what the link needs, nothing more.
// POSIX termios on Linux (pseudo-terminals, USB adapters, built-in UARTs), Win32 behind the platform switch.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lorvex {

struct PortInfo {
  std::string device;       // what to open: a path on Linux, a COM name on Windows
  std::string description;  // what a person recognises ("FT232R USB UART", "ttyS0 (16550A)")
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Writes every byte; false on a port error.
  virtual bool write(const std::uint8_t* data, std::size_t n) = 0;
  // Reads up to n bytes, waiting at most the read time-out for all of them.
  // Returns the count read (0 when nothing came in time), or -1 on a port error.
  virtual long read(std::uint8_t* buf, std::size_t n) = 0;
  // Bytes waiting at the input, or -1 on a port error.
  virtual long waiting() = 0;
  // Waits at most the read time-out for a first byte, then takes as many of the bytes
  // already waiting as fit in n: the count, 0 when nothing came in time, -1 on a port
  // error. Byte by byte, each within the time-out, but a reply that is already in costs
  // one call, not one a byte.
  virtual long readSome(std::uint8_t* buf, std::size_t n) {
    if (n == 0) return 0;
    const long first = read(buf, 1);
    if (first != 1 || n == 1) return first;
    const long w = waiting();
    if (w <= 0) return w < 0 ? -1 : 1;
    const long rest = read(buf + 1, std::min(n - 1, static_cast<std::size_t>(w)));
    return rest < 0 ? -1 : 1 + rest;
  }
  virtual bool discardInput() = 0;
  // Changes the rate of the open port; the other settings stay.
  virtual bool setBaudRate(int baud) = 0;
  virtual int baudRate() const = 0;
  virtual void setReadTimeout(double seconds) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual const std::string& name() const = 0;
  // Text of the last failure, for messages.
  virtual std::string lastError() const = 0;
};

enum class OpenError { None, NotFound, InUse, PermissionDenied, BadBaudRate, Other };

struct OpenResult {
  std::unique_ptr<SerialPort> port;  // null on failure
  OpenError error = OpenError::None;
  std::string message;  // names the port and the reason
};

// Opens `name` (a path, a bare device name such as ttyUSB0, or a COM name)
// at `baud`, 8N1, no flow control, exclusively.
OpenResult openSerialPort(const std::string& name, int baud, double readTimeoutSeconds);

// The system's serial ports, with descriptions; on Linux also the ports lorvex-sim
// serves, described as simulated (see SimulatedPorts.h).
std::vector<PortInfo> listSerialPorts();

// True while the device behind `name` still exists (also for ports that
// listSerialPorts does not show, such as pseudo-terminals).
bool serialDevicePresent(const std::string& name);

// Opening is injectable so that tests can hand the link layer fakes.
using PortOpener = std::function<OpenResult(const std::string& name, int baud, double readTimeoutSeconds)>;
// So is listing: tests hand in the ports of a machine they are not running on.
using PortLister = std::function<std::vector<PortInfo>()>;
// And whether a named device exists (serialDevicePresent).
using PortCheck = std::function<bool(const std::string& name)>;

}  // namespace lorvex
