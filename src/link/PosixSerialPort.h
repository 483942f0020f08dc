#pragma once
// Parts of the POSIX serial back end that are worth reaching from tests.

#include <string>
#include <vector>

#include "link/SerialPort.h"

namespace lorvex::posix {

// The serial ports described by a sysfs tree rooted at `sysRoot` (normally
// "/sys"): ttys with a real driver behind them, UART placeholders left out,
// sorted by name with numbers in numeric order.
std::vector<PortInfo> listSerialPortsUnder(const std::string& sysRoot);

}  // namespace lorvex::posix
