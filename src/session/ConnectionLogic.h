#pragma once
// What the Connection tab shows and how it orders ports, computed without a window.

#include <optional>
#include <string>
#include <vector>

#include "link/SerialPort.h"

namespace lorvex {
class Parameters;
}

namespace lorvex::session::connection {

inline constexpr const char* kNoPortsMessage = "NO_AVAILABLE_PORTS";
inline constexpr const char* kDefaultSupportPage = "https://www.lorvex.com/support";

// How the machine names its serial ports: Windows COM names, or paths as on Linux.
enum class PortNaming { Windows, Posix };
PortNaming hostPortNaming();

// A port name as the menu shows and compares it. Windows does not tell com4 from COM4,
// so there the name is upper-cased; a Linux path keeps its case, /dev/ttyUSB0 and
// /dev/ttyusb0 being two files.
std::string portName(const std::string& name, PortNaming naming);

// Port names as the menu shows them (portName). On Windows a port qualifies by its
// description; on Linux every listed device qualifies. `extra` (ports named by hand:
// on the command line, in the configuration, typed; or pseudo-terminals) follow the
// listed ones when they are present and not listed already. No port at all gives the
// single entry NO_AVAILABLE_PORTS.
std::vector<std::string> qualifyingPorts(const std::vector<PortInfo>& listed, const std::vector<std::string>& extra,
                                         PortNaming naming = hostPortNaming());

// Brings `shown` up to date with `fresh`: drops the entries that went, appends the new
// ones in their order, then sorts (COMn by n, other names after the COM port before
// them). False when nothing was dropped or appended; `shown` is then unchanged.
bool mergePortOptions(std::vector<std::string>& shown, const std::vector<std::string>& fresh);
void sortPortOptions(std::vector<std::string>& options);

// The name to open: a whole number n stands for COMn.
std::string portToOpen(const std::string& selected);

// No port is opened, nor remembered in Configuration.txt, under a name with a line
// break or other control character: saved, it would become settings of its own.
inline constexpr const char* kPortNameRefused =
    "The port name holds a line break or other control character; no port is opened under such a name";
bool portNameAllowed(const std::string& name);

// What was tried and what to check, for the status line (one text; the caller wraps it):
// no device answered at any probe rate;
std::string noDeviceText(const std::string& port);
// the chassis refused the login;
std::string loginRefusedText();
// the port of a connection went away.
std::string portGoneText(const std::string& port);

// `port` as the port label shows it once connected through a chassis: which kind, and
// the slot the requests go to.
std::string chassisPortText(const std::string& port, bool dx, int slot);

// The longest line the sequence's and the watchdog's own status texts take, as the
// firmware status is cut (a wider line would widen the window).
inline constexpr std::size_t kStatusLineWidth = 70;

// `text` in lines of at most `width` characters, broken at blanks (a word longer than
// the width keeps its own line): the status line stays narrow enough for the window.
std::string wrapAtBlanks(const std::string& text, std::size_t width);

// "Connection active = ..." for `seconds` since the port was opened.
std::string timerText(double seconds);

// The console-version line from the version check's keys.
std::string consoleVersionText(const Parameters& p, const std::string& supportPage);

// The status line after the firmware check.
std::string firmwareStatusText(const Parameters& p);

// `text` in pieces of `width` characters (UTF-8 sequences kept whole), the
// remainder (possibly empty) last.
std::vector<std::string> cutIntoPieces(const std::string& text, std::size_t width);

}  // namespace lorvex::session::connection
