#pragma once
// The laser's limits as the Settings tab shows them, in the registers' own units, from
// what identification stored: LFL..LFH, OPSL..OPSH and +-FTFR. The remote's source rows
// and the sweep check values against the same numbers.

#include <optional>

namespace lorvex {
class Parameters;
}

namespace lorvex::session {

struct LaserLimits {
  long long lowTenths = 0, highTenths = 0;  // LFL, LFH in 0.1 GHz
  double c = 299792.458;                    // FREQTOLAMBDA, nm x THz
  long long powerLow = 0, powerHigh = 0;    // OPSL, OPSH in 0.01 dBm, signed
  long long fineMHz = 0;                    // FTFR
};

// No value while identification has not stored them all.
std::optional<LaserLimits> laserLimits(const Parameters& parameters);

}  // namespace lorvex::session
