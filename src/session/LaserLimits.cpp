/*
 * Turns the limits that identification left in the parameter store into register units, or yields
 * nothing when one of the five is missing.
 */
#include "session/LaserLimits.h"

#include <cmath>

#include "session/SettingsUpdate.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex::session {

std::optional<LaserLimits> laserLimits(const Parameters& p) {
  const auto whole = [&p](const char* key) { return p.Get_Parameter(key).asInt(); };
  const auto lfl = p.Get_Parameter(keys::LFL).asNumber(), lfh = p.Get_Parameter(keys::LFH).asNumber();
  const auto opsl = whole(keys::OPSL), opsh = whole(keys::OPSH), ftfr = whole(keys::FTFR);
  if (!lfl || !lfh || !opsl || !opsh || !ftfr) return std::nullopt;
  LaserLimits l;
  // Rounds because a decimal such as 191.3 has no exact binary form and truncation could lose a
  // unit; 191.5 THz gives 1915000.
  l.lowTenths = std::llround(*lfl * 1e4);
  l.highTenths = std::llround(*lfh * 1e4);
  l.c = settings::freqToLambda(p);
  l.powerLow = toSigned16(static_cast<long>(*opsl));
  l.powerHigh = toSigned16(static_cast<long>(*opsh));
  l.fineMHz = *ftfr;
  return l;
}

}  // namespace lorvex::session
