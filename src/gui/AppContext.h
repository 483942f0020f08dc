#pragma once
// The console's objects, wired once at start; every tab gets a reference.

#include <filesystem>

#include "UserInterface.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "state/Configuration.h"
#include "state/Console.h"
#include "state/DeviceIdentification.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"
#include "state/ThreadRegistry.h"

namespace lorvex::gui {

struct AppContext {
  // `workDir` holds Configuration.txt and Logfiles.
  explicit AppContext(const std::filesystem::path& workDir)
      : configuration(parameters, workDir / "Configuration.txt", consoleLine),
        comsLog(linkContext, workDir / "Logfiles"),
        series(parameters, workDir / "Logfiles", consoleLine) {}

  Parameters parameters;
  Configuration configuration;
  ParameterLinkContext linkContext{parameters};
  CommunicationLog comsLog;
  ITLAComms comms{comsLog, linkContext};
  SCPI scpi;
  ITLARouting router{comms, scpi, linkContext};
  DeviceIdentification identification{router, parameters};
  Measurementlog series;
  Measurements measurements{router, parameters, series};
  ThreadRegistry threads;
  UserInterface ui;
};

}  // namespace lorvex::gui
