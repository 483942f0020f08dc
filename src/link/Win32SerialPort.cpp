// Serial ports on Windows: a synchronous COM handle whose COMMTIMEOUTS give the
// same read semantics as the POSIX side (all n bytes, or whatever came before
// the time-out counted from the call).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: SetupAPI's header depends on it.
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "link/NumberText.h"
#include "link/SerialPort.h"

#ifdef _MSC_VER
#pragma comment(lib, "setupapi")
#endif

namespace lorvex {

namespace {

using numtext::upper;

// Output that cannot leave within this long belongs to a wedged driver; there
// is no flow control that could legitimately hold it back.
constexpr DWORD kWriteStallMs = 5000;
// MAXDWORD has a special meaning in COMMTIMEOUTS; stay below it.
constexpr DWORD kMaxTimeoutMs = MAXDWORD - 1;

// The interface class of COM ports and the setup class "Ports", spelled out so
// that no GUID library or initguid.h juggling is needed.
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The system allocates the text, so it is copied and then released with LocalFree. Trailing line
// ends, blanks and full stops are cut so that the text can end a longer message; a code without a
// text gives, for example, "error 1234".
std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD len =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string msg = len && text ? std::string(text, len) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
    msg.pop_back();
  return msg;
}

// "COM3", "com3" and "\\.\COM3" all name the same port; the device namespace
// prefix is what makes COM10 and above openable.
std::string portName(const std::string& name) {
  std::string n = name;
  // The prefix is four characters long. Case is kept here, so comparisons go through upper(); a
  // bare prefix leaves an empty name, which callers treat as no port.
  if (n.rfind("\\\\.\\", 0) == 0) n = n.substr(4);
  return n;
}

DWORD toTimeoutMs(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  // Rounding up keeps a tiny positive time-out from becoming 0, which would mean polling: 0.0004 s
  // gives 1 ms, 0.25 s gives 250 ms.
  const double ms = std::ceil(seconds * 1000.0);
  // The limit is checked before the cast, because converting a double beyond the range of DWORD is
  // undefined.
  return ms >= static_cast<double>(kMaxTimeoutMs) ? kMaxTimeoutMs : static_cast<DWORD>(ms);
}

// Reads wait until every requested byte is in or the total time-out has passed;
// a zero time-out returns what is there at once.
bool applyTimeouts(HANDLE h, DWORD readMs) {
  COMMTIMEOUTS t{};
  if (readMs == 0) {
    // MAXDWORD here, with both read totals left at zero, is how Windows is told to return at once
    // with the bytes already received.
    t.ReadIntervalTimeout = MAXDWORD;
  } else {
    // The interval time-out stays zero, so a gap between bytes does not end a read early; only the
    // total counts.
    t.ReadTotalTimeoutConstant = readMs;
  }
  t.WriteTotalTimeoutConstant = kWriteStallMs;
  return SetCommTimeouts(h, &t) != 0;
}

bool applySettings(HANDLE h, int baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Starting from the driver's current state keeps valid values in the fields not set below. On
  // failure the caller reads GetLastError, so nothing may run in between.
  if (!GetCommState(h, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  // DTR and RTS are simply held on; neither takes part in flow control.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // Otherwise one line error blocks all further I/O until ClearCommError.
  dcb.fAbortOnError = FALSE;
  return SetCommState(h, &dcb) != 0;
}

// Owns the COM handle from construction to close(). INVALID_HANDLE_VALUE marks a closed port, and
// every method that does I/O checks for it first. Failures leave their text in lastError_, which a
// later success does not clear, so it means something only right after a failed call.
class Win32SerialPort final : public SerialPort {
 public:
  // Expects a handle that is already configured: baud and timeoutMs only record what the driver
  // was given.
  Win32SerialPort(HANDLE h, std::string name, int baud, DWORD timeoutMs)
      : h_(h), name_(std::move(name)), baud_(baud), timeoutMs_(timeoutMs) {}
  ~Win32SerialPort() override { close(); }
  // A copy would close the same handle a second time.
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  bool write(const std::uint8_t* data, std::size_t n) override {
    if (!checkOpen()) return false;
    std::size_t done = 0;
    while (done < n) {
      // WriteFile counts in 32 bits, so a larger buffer goes out in pieces of at most 1 GiB.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h_, data + done, chunk, &written, nullptr)) return fail("write failed", GetLastError());
      // A write that times out still reports success, with a short count. Some progress lets the
      // loop go on with the rest, so the stall limit applies to each call and not to the whole
      // buffer; no progress at all must end the loop, or it would spin forever on a stuck driver.
      if (written == 0) return fail("write stalled: the output does not drain");
      done += written;
    }
    return true;
  }

  // Returns the number of bytes read, which is less than n when the time-out ends the wait and 0
  // when nothing came; -1 is kept for errors.
  long read(std::uint8_t* buf, std::size_t n) override {
    if (!checkOpen()) return -1;
    if (n == 0) return 0;
    // The cap also keeps the count within the 32-bit long that Windows uses for the return value.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h_, buf, want, &got, nullptr)) {
      fail("read failed", GetLastError());
      return -1;
    }
    return static_cast<long>(got);
  }

  long waiting() override {
    if (!checkOpen()) return -1;
    DWORD errors = 0;
    COMSTAT stat{};
    // This call resets the driver's line error flags as well as filling in the queue state; the
    // flags are not passed on.
    if (!ClearCommError(h_, &errors, &stat)) {
      fail("cannot query the input", GetLastError());
      return -1;
    }
    return static_cast<long>(stat.cbInQue);
  }

  bool discardInput() override {
    if (!checkOpen()) return false;
    // Only the receive side is purged, so output still on its way is left alone.
    if (!PurgeComm(h_, PURGE_RXCLEAR | PURGE_RXABORT)) return fail("cannot discard the input", GetLastError());
    return true;
  }

  bool setBaudRate(int baud) override {
    if (!checkOpen()) return false;
    if (baud <= 0) return fail("baud rate " + std::to_string(baud) + " is not supported");
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current settings are read back so that only the speed changes.
    if (!GetCommState(h_, &dcb)) return fail("cannot set baud rate " + std::to_string(baud), GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baud);
    if (!SetCommState(h_, &dcb)) return fail("cannot set baud rate " + std::to_string(baud), GetLastError());
    // Recorded only after the driver accepted it, so a refused rate leaves baudRate() at the
    // previous one.
    baud_ = baud;
    return true;
  }

  int baudRate() const override { return baud_; }

  void setReadTimeout(double seconds) override {
    const DWORD ms = toTimeoutMs(seconds);
    // An unchanged value spares the driver call: with 250 ms set, 0.2495 s also rounds up to 250
    // and ends here. On a closed port the value is just stored.
    if (ms == timeoutMs_ || h_ == INVALID_HANDLE_VALUE) {
      timeoutMs_ = ms;
      return;
    }
    // The old value stays on failure, so the next call with the same time-out tries again. With no
    // return value, lastError_ is the only sign of the failure.
    if (applyTimeouts(h_, ms)) timeoutMs_ = ms;
    else fail("cannot set the read time-out", GetLastError());
  }

  void close() override {
    // Makes repeated calls harmless, which the destructor relies on after an explicit close().
    if (h_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

  bool isOpen() const override { return h_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const override { return name_; }
  std::string lastError() const override { return lastError_; }

 private:
  bool checkOpen() {
    if (h_ != INVALID_HANDLE_VALUE) return true;
    return fail("the port is not open");
  }
  // Always returns false, so bool methods can return its result directly; read() and waiting()
  // call it for the text and return -1 themselves.
  bool fail(const std::string& what) {
    lastError_ = "Port " + name_ + ": " + what;
    return false;
  }
  bool fail(const std::string& what, DWORD code) { return fail(what + ": " + systemMessage(code)); }

  HANDLE h_;
  std::string name_;
  int baud_;
  // The read time-out in milliseconds as last applied, or as last requested once the port is
  // closed.
  DWORD timeoutMs_;
  std::string lastError_;
};

OpenResult openFailure(OpenError error, std::string message) {
  OpenResult r;
  r.error = error;
  r.message = std::move(message);
  return r;
}

std::string registryString(HKEY key, const char* value) {
  char buf[256];
  // One byte is held back for the terminator added below, since registry strings need not be
  // stored with one. A value that does not fit makes the query fail and gives an empty string,
  // like a missing one.
  DWORD size = sizeof buf - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  buf[std::min<DWORD>(size, sizeof buf - 1)] = '\0';
  return std::string(buf);
}

// COM ports known to Plug and Play, with the names Device Manager shows.
void addSetupPorts(const GUID& guid, DWORD flags, std::map<std::string, PortInfo>& ports) {
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // A device whose key cannot be opened is passed over; the others are still listed.
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string port = registryString(key, "PortName");
    RegCloseKey(key);
    // The "Ports" class also holds printer ports (LPT).
    if (port.size() < 4 || upper(port.substr(0, 3)) != "COM") continue;
    // Zeroed and offered one byte short, so the text stays terminated. The friendly name is
    // preferred; the device description usually lacks the port, so it is added, as in "USB Serial
    // Device (COM4)".
    char friendly[256] = {};
    std::string description;
    if (SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<PBYTE>(friendly),
                                          sizeof friendly - 1, nullptr))
      description = friendly;
    else if (SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(friendly),
                                               sizeof friendly - 1, nullptr))
      description = std::string(friendly) + " (" + port + ")";
    else description = port + " (serial port)";
    // The upper-case key makes "com3" and "COM3" one entry. A later pass replaces what an earlier
    // one stored.
    ports[upper(port)] = PortInfo{port, description};
  }
  SetupDiDestroyDeviceInfoList(set);
}

// Ports without a Plug and Play entry (virtual port drivers) still register here.
void addDeviceMapPorts(std::map<std::string, PortInfo>& ports) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char valueName[256];
    // Both lengths are overwritten by each call, so they must be set afresh for every value.
    DWORD valueLen = sizeof valueName;
    char data[256];
    DWORD dataLen = sizeof data - 1;
    DWORD type = 0;
    const LONG rc =
        RegEnumValueA(key, i, valueName, &valueLen, nullptr, &type, reinterpret_cast<LPBYTE>(data), &dataLen);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // A value that cannot be read or is not a string is skipped by index; only the end of the list
    // stops the loop.
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    data[std::min<DWORD>(dataLen, sizeof data - 1)] = '\0';
    const std::string port = data;
    // Ports already found keep their Plug and Play description.
    if (port.empty() || ports.count(upper(port))) continue;
    ports[upper(port)] = PortInfo{port, port + " (" + std::string(valueName, valueLen) + ")"};
  }
  RegCloseKey(key);
}

// COM2 before COM10.
bool naturalLess(const std::string& a, const std::string& b) {
  // Splits off the trailing digits and compares the text before them first, then the number:
  // "COM2" gives ("COM", 2) and "COM10" gives ("COM", 10).
  auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // Up to nine digits fit a 32-bit long; a longer run counts as -1 and sorts ahead of the
    // numbered names with the same prefix.
    const std::string digits = s.substr(i);
    return std::make_pair(upper(s.substr(0, i)),
                          digits.size() > 9 ? -1L : numtext::parseCLong(digits, 10).value_or(-1L));
  };
  return split(a) < split(b);
}

}  // namespace

// Gives back either an open port or an error with its message. The handle is opened, configured,
// given its time-outs and emptied of old data before the port object takes it over.
OpenResult openSerialPort(const std::string& name, int baud, double readTimeoutSeconds) {
  const std::string port = portName(name);
  if (port.empty()) return openFailure(OpenError::NotFound, "No port given");
  if (baud <= 0)
    return openFailure(OpenError::BadBaudRate,
                       "Port " + port + ": baud rate " + std::to_string(baud) + " is not supported");

  const std::string path = "\\\\.\\" + port;
  // Without the overlapped flag the handle is synchronous, which the null OVERLAPPED arguments in
  // read() and write() depend on.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Fetched before any other call can overwrite it.
    const DWORD err = GetLastError();
    switch (err) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return openFailure(OpenError::NotFound, "Port " + port + " does not exist");
      // A COM port already open elsewhere reports access denied.
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        return openFailure(OpenError::InUse, "Port " + port + " is in use by another program");
      default:
        return openFailure(OpenError::Other, "Cannot open port " + port + ": " + systemMessage(err));
    }
  }
  // Until the port object exists nothing else owns the handle, so each failure from here on must
  // leave through this. The error code is read beforehand, as CloseHandle may change it.
  auto giveUp = [h](OpenResult r) {
    CloseHandle(h);
    return r;
  };

  // The buffer sizes are only a recommendation to the driver, so the result is not checked.
  SetupComm(h, 4096, 4096);
  if (!applySettings(h, baud)) {
    const DWORD err = GetLastError();
    // The other settings are fixed, so an invalid parameter is put down to the requested speed.
    if (err == ERROR_INVALID_PARAMETER)
      return giveUp(openFailure(OpenError::BadBaudRate,
                                "Port " + port + ": baud rate " + std::to_string(baud) + " is not supported"));
    return giveUp(openFailure(OpenError::Other, "Cannot configure port " + port + ": " + systemMessage(err)));
  }
  const DWORD timeoutMs = toTimeoutMs(readTimeoutSeconds);
  if (!applyTimeouts(h, timeoutMs)) {
    const DWORD err = GetLastError();
    return giveUp(openFailure(OpenError::Other, "Cannot configure port " + port + ": " + systemMessage(err)));
  }
  // Comes after the settings, so that bytes received before them, perhaps at another speed, do not
  // reach the first read.
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);

  OpenResult r;
  // From here the port object closes the handle.
  r.port = std::make_unique<Win32SerialPort>(h, port, baud, timeoutMs);
  return r;
}

std::vector<PortInfo> listSerialPorts() {
  std::map<std::string, PortInfo> ports;
  // The order matters: the setup class pass overwrites entries of the interface pass, and the
  // device map adds only ports that both missed.
  addSetupPorts(kComPortInterface, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, ports);
  addSetupPorts(kPortsClass, DIGCF_PRESENT, ports);
  addDeviceMapPorts(ports);
  std::vector<PortInfo> list;
  list.reserve(ports.size());
  for (auto& [key, info] : ports) list.push_back(std::move(info));
  // The map is in plain text order, with COM10 before COM2, so the list is sorted again by number.
  std::sort(list.begin(), list.end(),
            [](const PortInfo& a, const PortInfo& b) { return naturalLess(a.device, b.device); });
  return list;
}

bool serialDevicePresent(const std::string& name) {
  const std::string port = portName(name);
  if (port.empty()) return false;
  // The DOS device link exists exactly while the driver has the port; this
  // also covers virtual ports that Plug and Play does not list.
  char target[512];
  if (QueryDosDeviceA(port.c_str(), target, sizeof target) != 0) return true;
  // A target too long for the buffer still proves that the name exists.
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) return true;
  // Last resort when the link query fails: look for the name in the full list, ignoring case.
  const std::string wanted = upper(port);
  for (const PortInfo& p : listSerialPorts())
    if (upper(p.device) == wanted) return true;
  return false;
}

}  // namespace lorvex
