#pragma once
// The rate a register link last opened at on a port, kept in Configuration.txt beside
// PORT (BAUDRATE), so that the next connect to that port probes it first and a laser
// at 115200 answers the first probe instead of the sixth.

#include <optional>
#include <string>

namespace lorvex {
class Configuration;
}

namespace lorvex::session {

// The rate to probe first when opening `port`: BAUDRATE while PORT is `port` and
// BAUDRATE is one of the probe rates; no value for another port, a missing, empty or
// garbled entry, or a rate outside the list.
std::optional<int> rememberedRate(const Configuration& configuration, const std::string& port);

// After a connect to `port`: PORT, and BAUDRATE the rate the link found. A link whose
// rate is not discovered (a text device, a chassis) has none: an entry left from
// before is emptied, so it cannot stand for this port. Not saved here.
void rememberConnection(Configuration& configuration, const std::string& port, std::optional<int> rate);

}  // namespace lorvex::session
