#pragma once
// The console's core objects, wired once: the window (AppContext) and lorvexctl
// (CtlSession) both build on this, so both talk to a device through the same chain.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLARouting.h"
#include "link/LogStatus.h"
#include "link/SCPI.h"
#include "link/SerialPort.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/ConnectionLogic.h"
#include "session/SessionCsv.h"
#include "state/Configuration.h"
#include "state/Console.h"
#include "state/DeviceIdentification.h"
#include "state/LXAM1xx.h"
#include "state/PageFetcher.h"
#include "state/ParameterKeys.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"
#include "state/ThreadRegistry.h"
#include "state/VersionCheck.h"

namespace lorvex::session {

struct CoreContext {
  // `workDir` holds Configuration.txt and Logfiles; empty means the working directory
  // with relative names (lorvexctl prints them as the script gave them). Nothing is
  // read or written here: Configuration::start() does that for the window.
  explicit CoreContext(const std::filesystem::path& workDir)
      : configuration(parameters, workDir / "Configuration.txt", consoleLine),
        comsLog(linkContext, workDir / "Logfiles", &logStatus),
        series(parameters, workDir / "Logfiles", consoleLine, &logStatus),
        sessionCsv(parameters, workDir / "Logfiles", consoleLine, &logStatus,
                   [this] {
                     return session::LinkFacts{router.activePort(), router.ITLAGetBaudrate()};
                   }),
        lxam1xx(router, parameters, versions, workDir.empty() ? std::filesystem::path(".") : workDir) {
    // Every row of the DATA log goes into the session's CSV as well.
    series.onRow([this](double x, const Measurementlog::Row& row) { sessionCsv.add(x, row); });
    // The loops wait for SHUTDOWN, and the connect sequence for the Device tab's table,
    // without polling the store: their writes wake them.
    parameters.onWrite(keys::SHUTDOWN, [this] { threads.wakeAll(); });
    parameters.onWrite(keys::DEVICEPOPULATED, [this] { threads.wakeAll(); });
  }
  ~CoreContext() {
    series.onRow(nullptr);
    parameters.onWrite(keys::SHUTDOWN, nullptr);
    parameters.onWrite(keys::DEVICEPOPULATED, nullptr);
  }
  CoreContext(const CoreContext&) = delete;
  CoreContext& operator=(const CoreContext&) = delete;

  Parameters parameters;
  // DoNotTest's one writer: the activities that own the link take holds of it.
  PollingPause pollingPause{parameters};
  Configuration configuration;
  ParameterLinkContext linkContext{parameters};
  // Whether the log files are written, for the window's status line.
  LogStatus logStatus;
  CommunicationLog comsLog;
  ITLAComms comms{comsLog, linkContext};
  SCPI scpi;
  ITLARouting router{comms, scpi, linkContext};
  DeviceIdentification identification{router, parameters};
  Measurementlog series;
  Measurements measurements{router, parameters, series};
  // The DATA log's rows as a CSV table beside it.
  SessionCsv sessionCsv;
  ThreadRegistry threads;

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
};

}  // namespace lorvex::session
