/*
 * Seeds the parameter store with the values that other code reads from the start.
 */
#include "session/StartupParameters.h"

#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/VersionCheck.h"

namespace lorvex::session {

void addStartupParameters(Parameters& p) {
  p.Add_Parameter(keys::VERSION, kConsoleVersion);
  p.Add_Parameter(keys::SHUTDOWN, false);
  p.Add_Parameter(keys::Interupts, true);
  p.Add_Parameter(keys::TimeStamp, "0");
  // Divided by THz it gives nm: 193.4 gives about 1550.116.
  p.Add_Parameter(keys::FREQTOLAMBDA, 299792.458);
}

}  // namespace lorvex::session
