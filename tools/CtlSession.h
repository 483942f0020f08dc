#pragma once
// The console's link objects, wired once for one lorvexctl run.

#include <optional>
#include <string>

#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "state/Console.h"
#include "state/DeviceIdentification.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"

namespace lorvex::ctl {

struct CtlSession {
  CtlSession();

  Parameters parameters;
  ParameterLinkContext context{parameters};
  CommunicationLog log{context, "Logfiles"};
  ITLAComms comms{log, context};
  SCPI scpi;
  ITLARouting router{comms, scpi, context};
  DeviceIdentification identification{router, parameters};
  Measurementlog series{parameters, "Logfiles", consoleLine};
  Measurements measurements{router, parameters, series};

  // Opens `port`: at exactly `baud` when given, else with discovery; through a chassis
  // when `chassis` (probing for it first). Prints the outcome; false on failure.
  bool open(const std::string& port, std::optional<int> baud, bool chassis, bool verbose);
};

// The chassis password: from the environment (LORVEX_COBRITEPASSWORD) or the
// COBRITEPASSWORD line of Configuration.txt in the working directory.
std::optional<std::string> chassisPassword();

}  // namespace lorvex::ctl
