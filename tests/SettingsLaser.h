#pragma once
// A laser's limits and settings as identification stores them, for the Settings
// tab's tests with and without a window. The start-up parameters (FREQTOLAMBDA)
// come from lorvex::session::addStartupParameters.

#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::testing {

inline void storeLaserSettings(Parameters& p) {
  p.Add_Parameter(keys::OPSL, 600);
  p.Add_Parameter(keys::OPSH, 1350);
  p.Add_Parameter(keys::SetPower, 1000);
  p.Add_Parameter(keys::LFL, 191.5);
  p.Add_Parameter(keys::LFH, 196.25);
  p.Add_Parameter(keys::FCF, 193.4);
  p.Add_Parameter(keys::FTFR, 12000);
  p.Add_Parameter(keys::FTF, -2500);
  p.Add_Parameter(keys::SilkSweepAllowed, false);
  p.Add_Parameter(keys::SilkSweepRange, 0);
}

}  // namespace lorvex::testing
