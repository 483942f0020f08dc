#pragma once
// The console's objects, wired once at start; every tab gets a reference.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConnectionLogic.h"
#include "UserInterface.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"
#include "link/SerialPort.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "state/Configuration.h"
#include "state/Console.h"
#include "state/DeviceIdentification.h"
#include "state/LXAM1xx.h"
#include "state/PageFetcher.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"
#include "state/ThreadRegistry.h"
#include "state/VersionCheck.h"

namespace lorvex::gui {

struct AppContext {
  // `workDir` holds Configuration.txt and Logfiles.
  explicit AppContext(const std::filesystem::path& workDir)
      : configuration(parameters, workDir / "Configuration.txt", consoleLine),
        comsLog(linkContext, workDir / "Logfiles"),
        series(parameters, workDir / "Logfiles", consoleLine),
        lxam1xx(router, parameters, versions, workDir) {}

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

  // The maker's update server: start-up points it at the configured address (tests
  // hand in pages of their own). Without a target every page is missing.
  struct UpdateServer : PageFetcher {
    std::unique_ptr<PageFetcher> target;
    std::optional<std::string> get(const std::string& path) override {
      return target ? target->get(path) : std::nullopt;
    }
  } updateServer;
  VersionCheck versions{parameters, updateServer};
  LXAM1xxIdentification lxam1xx;

  // The machine's serial ports and whether a named one exists; tests replace them.
  std::function<std::vector<PortInfo>()> listPorts = listSerialPorts;
  std::function<bool(const std::string&)> portExists = serialDevicePresent;
  // How those ports are named (and compared); tests try the other system's rules.
  connection::PortNaming portNaming = connection::hostPortNaming();

  // What one tab offers another, set by that tab's init on the GUI thread.
  struct Hooks {
    std::function<void()> update_device;             // the Settings tab fills itself
    std::function<void(bool)> action_disconnect;     // the Connection tab's disconnect sequence
  } hooks;
};

}  // namespace lorvex::gui
