#include "session/StartupParameters.h"

#include "state/Parameters.h"
#include "state/VersionCheck.h"

namespace lorvex::session {

void addStartupParameters(Parameters& p) {
  p.Add_Parameter("VERSION", kConsoleVersion);
  p.Add_Parameter("SHUTDOWN", false);
  p.Add_Parameter("Interupts", true);
  p.Add_Parameter("TimeStamp", "0");
  p.Add_Parameter("FREQTOLAMBDA", 299792.458);
}

}  // namespace lorvex::session
