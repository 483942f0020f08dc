#include "CtlServe.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "CtlSession.h"
#include "CtlSupport.h"
#include "remote/RemoteControl.h"
#include "session/ConnectSequence.h"
#include "session/ConnectionWatchdog.h"
#include "session/GraphPolling.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"
#include "state/ShutdownEnding.h"
#include "state/WorkerGroup.h"

namespace lorvex::ctl {

namespace {

// The one thing the handler may touch; the main thread looks at it between its rests.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int sig) {
  stopSignal.store(sig);
  std::signal(sig, onStopSignal);
}

// What the window's tabs would show, as lines: the status line and the outcome.
void printReport(const session::ConnectionReport& r) {
  if (r.status && !r.status->empty()) consoleLine(*r.status);
}

}  // namespace

int serveCommand(const ServeOptions& o) {
  CtlSession s;
  std::error_code ec;
  std::filesystem::create_directories("Logfiles", ec);
  s.parameters.Add_Parameter(keys::SHUTDOWN, false);

  remote::RemoteControl remote(s, {.console = [](const std::string& line) { consoleLine(line); }});
  const auto started = remote.start(o.listen);
  if (!started.ok) {
    std::fprintf(stderr, "lorvexctl: %s\n", started.message.c_str());
    return kExitPort;
  }
  consoleLine(started.message);

  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);

  WorkerGroup workers(s.threads, shutdownEnding(s.parameters));
  session::ConnectionTabs tabs;
  // No Device tab to fill: its table counts as filled at once.
  tabs.enable = [&s](const std::string& name) {
    if (name == "Device") s.parameters.Add_Parameter(keys::DEVICEPOPULATED, true);
  };
  session::ConnectSequence::Options options;
  options.rememberPort = false;
  options.route = o.chassis ? session::ConnectSequence::Route::Chassis : session::ConnectSequence::Route::Discover;
  session::ConnectSequence sequence(s, printReport, tabs, workers, options);
  session::ConnectionWatchdog watchdog(s, sequence, printReport, workers, {}, {});
  // The Graph tab's polling: paused until the connect has its measurements.
  session::GraphPolling polling(s.parameters, s.measurements, s.series, workers);
  s.pollingPause.pauseUntilConnected();
  s.parameters.Add_Parameter(keys::STOPMEASUREMENT, true);
  s.parameters.Add_Parameter(keys::RESETGRAPH, false);
  s.parameters.Add_Parameter(keys::STARTMEASUREMENT, false);
  polling.start_measurement();

  int code = kExitOk;
  const session::ConnectResult connected = sequence.action_connect(o.port);
  if (connected.outcome != session::ConnectOutcome::Connected) {
    std::fprintf(stderr, "lorvexctl: the connect to %s failed; serving ends\n", o.port.c_str());
    code = kExitPort;
  } else {
    remote.connectedTo(o.port);
    consoleLine("serving " + o.port + " (" + s.parameters.Get_Parameter(keys::DeviceType).toString() + " " +
                s.parameters.Get_Parameter(keys::Serial).toString() + ")");
    watchdog.start();
    // A signal cannot wake a wait, so the wait looks at it between slices; the watchdog's
    // disconnect wakes it at once.
    while (stopSignal.load() == 0 && sequence.connectionmade())
      workers.waitFor(std::chrono::milliseconds(200), [&] { return !sequence.connectionmade(); });
    if (stopSignal.load() == 0) {
      consoleLine("the device on " + o.port + " stopped answering; serving ends");
      code = kExitNoAnswer;
    }
  }
  remote.connectedTo("");
  remote.stop();
  if (s.router.connected()) sequence.action_disconnect(true);
  s.parameters.Add_Parameter(keys::SHUTDOWN, true);
  polling.stop();
  workers.stop();
  workers.waitIdle(WorkerGroup::kFinishLimit);
  s.series.flush();
  s.sessionCsv.flush();
  s.comsLog.flush();
  return code;
}

}  // namespace lorvex::ctl
