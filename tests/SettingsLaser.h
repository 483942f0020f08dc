#pragma once
// A laser's limits and settings as identification stores them, for the Settings
// tab's tests with and without a window. The start-up parameters (FREQTOLAMBDA)
// come from lorvex::session::addStartupParameters.

#include "state/Parameters.h"

namespace lorvex::testing {

inline void storeLaserSettings(Parameters& p) {
  p.Add_Parameter("OPSL", 600);
  p.Add_Parameter("OPSH", 1350);
  p.Add_Parameter("SetPower", 1000);
  p.Add_Parameter("LFL", 191.5);
  p.Add_Parameter("LFH", 196.25);
  p.Add_Parameter("FCF", 193.4);
  p.Add_Parameter("FTFR", 12000);
  p.Add_Parameter("FTF", -2500);
  p.Add_Parameter("SilkSweepAllowed", false);
  p.Add_Parameter("SilkSweepRange", 0);
}

}  // namespace lorvex::testing
