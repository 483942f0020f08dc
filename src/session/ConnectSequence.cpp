#include "session/ConnectSequence.h"

#include <thread>

#include "link/Clock.h"
#include "link/CoBriteLink.h"
#include "link/ITLAConstants.h"
#include "link/SimulatedPorts.h"
#include "session/ConnectionLogic.h"
#include "session/CoreContext.h"
#include "session/MeasurementSet.h"
#include "session/RememberedRate.h"
#include "session/SilkJumpLogic.h"
#include "state/ParameterKeys.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

namespace {

// Tabs a disconnect hides, in this order; CLI, Communication and Graph stay.
const char* const kDeviceTabs[] = {"ICR",       "Device",      "Settings", "SilkJumpLXTR700",
                                   "FWUpgrade", "AnalogArray", "LXAM1xx",  "Sweep"};

}  // namespace

ConnectSequence::ConnectSequence(CoreContext& ctx, ReportSink<ConnectionReport> report, ConnectionTabs tabs,
                                 WorkerGroup& workers, Options options)
    : ctx_(ctx), report_(std::move(report)), tabs_(std::move(tabs)), workers_(workers), options_(options) {}

std::string ConnectSequence::COMport() const {
  std::lock_guard lock(portMutex_);
  return COMport_;
}

void ConnectSequence::setCOMport(const std::string& port) {
  std::lock_guard lock(portMutex_);
  COMport_ = port;
}

bool ConnectSequence::claim() { return !connecting_.exchange(true); }

void ConnectSequence::startConnect(const std::string& port) {
  workers_.start("Connect", [this, port] { action_connect(port); });
}

void ConnectSequence::startDisconnect() {
  workers_.start("Disconnect", [this] { action_disconnect(true); });
}

void ConnectSequence::setMessage(const std::string& text) { ctx_.parameters.Add_Parameter(keys::Message, text); }

void ConnectSequence::showStatus(std::string text) {
  ConnectionReport r;
  r.status = std::move(text);
  report_(std::move(r));
}

void ConnectSequence::showStatusLines(const std::string& text) {
  showStatus(connection::wrapAtBlanks(text, connection::kStatusLineWidth));
}

void ConnectSequence::enableTab(const std::string& name) {
  if (tabs_.enable) tabs_.enable(name);
}

bool ConnectSequence::cancelled() const {
  return cancel_ || workers_.stopped() || ctx_.parameters.Get_Parameter(keys::SHUTDOWN).isTrue();
}

ConnectResult ConnectSequence::finishConnect(ConnectOutcome outcome, ConnectFailure failure) {
  ConnectResult result{outcome, failure, outcome != ConnectOutcome::Connected && cancel_, throughChassis_};
  if (result.stoppedByDisconnect) result.failure = ConnectFailure::Stopped;
  ConnectionReport ended;
  ended.connectEnded = result;
  report_(std::move(ended));
  connecting_ = false;
  return result;
}

namespace {

ConnectionReport portFailure(std::string status) {
  ConnectionReport r;
  r.portError = true;
  r.status = std::move(status);
  return r;
}

ConnectionReport deviceFailure(std::optional<std::string> status = std::nullopt) {
  ConnectionReport r;
  r.deviceError = true;
  r.status = std::move(status);
  return r;
}

}  // namespace

ConnectResult ConnectSequence::refuse(ConnectionReport report, const std::string& message, ConnectFailure failure) {
  report_(std::move(report));
  setMessage(message);
  return finishConnect(ConnectOutcome::Failed, failure);
}

std::optional<ConnectResult> ConnectSequence::openLink(const std::string& port) {
  auto& router = ctx_.router;
  router.ITLASetPlatform(false);
  bool opened = false;
  if (options_.route == Route::Chassis) {
    throughChassis_ = true;
    if (!router.CheckCoBrite(port))
      return refuse(deviceFailure(), "port closed after no connection with device", ConnectFailure::NoChassis);
    router.ITLASetPlatform(true);
    opened = router.ITLAConnect(port);
  } else {
    // The rate that worked last time goes first, once; then the usual order from 9600.
    // A script run does not depend on what the window last found.
    const std::optional<int> remembered =
        options_.rememberPort ? rememberedRate(ctx_.configuration, port) : std::nullopt;
    opened = router.ITLAConnect(port, 9600, remembered);
    // Why the port would not open (missing, in use, no permission and the group to join).
    if (router.ITLALastError() == ITLA_ERROR_SERPORT)
      return refuse(portFailure("Status Message: " + router.lastOpenMessage()), "no connection to port",
                    ConnectFailure::PortNotOpened);
    if (router.ITLALastError() == ITLA_ERROR_SERBAUD) {
      // The error line says where the trouble is; the status line what was tried and what to check.
      if (!router.CheckCoBrite(port))
        return refuse(
            deviceFailure(connection::wrapAtBlanks("Status Message: " + connection::noDeviceText(shownPortName(port)),
                                                   connection::kStatusLineWidth)),
            "port closed after no connection with device", ConnectFailure::NoDevice);
      throughChassis_ = true;
      router.ITLASetPlatform(true);
      opened = router.ITLAConnect(port);
    }
  }
  if (opened) return std::nullopt;
  if (throughChassis_ && !ctx_.linkContext.coBritePassword()) {
    // No login was sent: the port is fine, and so is the chassis; the password is missing.
    showStatusLines(std::string("Status Message: ") + kNoCoBritePassword);
    setMessage("No CoBrite password set");
    return finishConnect(ConnectOutcome::Failed, ConnectFailure::NoPassword);
  }
  std::string status = "Status Message: Could not connect";
  // A refused login is the likelier reason through a chassis than a port in use.
  if (throughChassis_ && router.ITLALastError() == ITLA_ERROR_SERBAUD)
    status += "\n" + connection::wrapAtBlanks(connection::loginRefusedText(), connection::kStatusLineWidth);
  setMessage("Could not connect to port; likely already used by other application");
  report_(portFailure(status));
  return finishConnect(ConnectOutcome::Failed, ConnectFailure::OpenRefused);
}

ConnectResult ConnectSequence::action_connect(const std::string& selected) {
  connecting_ = true;
  std::unique_lock lock(sequence_);
  ++links_;
  cancel_ = false;
  throughChassis_ = false;
  auto& p = ctx_.parameters;
  auto& router = ctx_.router;

  setMessage("trying connection to port and device");
  ConnectionReport attempt;
  attempt.connectStarted = true;
  attempt.status = "Status Message: ";
  attempt.attempt = selected;
  report_(std::move(attempt));

  if (!connection::portNameAllowed(selected))
    return refuse(portFailure(std::string("Status Message: ") + connection::kPortNameRefused),
                  connection::kPortNameRefused, ConnectFailure::PortNotOpened);
  // A whole number n stands for COMn.
  const std::string port = connection::portToOpen(selected);
  setCOMport(port);
  if (const std::optional<ConnectResult> failed = openLink(port)) return *failed;

  // A text device keeps Connected false, so the register-polling loops stay quiet.
  if (!router.SCPIactive()) p.Add_Parameter(keys::Connected, true);
  p.Add_Parameter(keys::PORT, port);
  if (options_.rememberPort) {
    // Only a rate the register link found is kept; a text device and a chassis have their own.
    const bool discovered = !throughChassis_ && !router.SCPIactive();
    rememberConnection(ctx_.configuration, port, discovered ? router.ITLAGetBaudrate() : std::nullopt);
    ctx_.configuration.save_config();
  }

  // A port lorvex-sim serves is marked where a person reads it; the store and the
  // file keep the path, which is what opens it again.
  std::string shown = shownPortName(port);
  if (throughChassis_) shown = connection::chassisPortText(shown, ctx_.comms.dxMode(), ctx_.comms.coBriteSlot());
  ConnectionReport connected;
  connected.connected = shown;
  connected.status = "Status Message: Connected to port " + shown;
  connected.timer = "Connection active = 0 seconds";
  report_(std::move(connected));
  timer_active_ = monotonicSeconds();

  if (options_.reach == Reach::Open) return finishConnect(ConnectOutcome::Connected, ConnectFailure::None);
  if (identifyAndStart()) return finishConnect(ConnectOutcome::Connected, ConnectFailure::None);
  const bool textStopped = router.SCPIactive() && !cancelled();
  return finishConnect(ConnectOutcome::Failed, textStopped ? ConnectFailure::Identification : ConnectFailure::Stopped);
}

bool ConnectSequence::startBoard(const char* status, const char* tab, void (Measurements::*create)()) {
  auto& p = ctx_.parameters;
  showStatus(status);
  enableTab(tab);
  askForDeviceTable();
  (ctx_.measurements.*create)();
  p.Add_Parameter(keys::STARTMEASUREMENT, true);
  p.Add_Parameter(keys::RESETGRAPH, true);
  ctx_.pollingPause.connected();
  connectionmade_ = true;
  ctx_.series.AllowLog();
  return true;
}

bool ConnectSequence::identifyAndStart() {
  auto& p = ctx_.parameters;
  auto& router = ctx_.router;
  showStatus("Collecting device information");
  if (cancelled()) return false;

  if (router.SCPIactive()) {
    showStatus("Detected LXAM1xx");
    if (!ctx_.lxam1xx.GetDeviceDataLXAM1xx()) {
      // The port stays open until the operator disconnects; the reason goes to the console.
      consoleLine("LXAM1xx identification stopped: " + ctx_.lxam1xx.failure());
      return false;
    }
    if (cancelled()) return false;
    if (options_.reach == Reach::Identify) return true;
    enableTab("LXAM1xx");
    p.Add_Parameter(keys::LXAM1xx, true);
    connectionmade_ = true;
    ctx_.series.AllowLog();
    return true;
  }

  ctx_.identification.GetDeviceData();
  if (cancelled()) return false;
  if (options_.reach == Reach::Identify) return true;

  switch (measurementSet(SetRule::ByModel, false, p)) {
    case MeasurementSet::ICR:
      return startBoard("Detected ICR control board", "ICR", &Measurements::create_ICR_measurement);
    case MeasurementSet::AnalogArray:
      return startBoard("Detected Analog Array", "AnalogArray", &Measurements::create_AA_measurement);
    case MeasurementSet::Laser:
    case MeasurementSet::TextDevice:
      break;
  }

  askForDeviceTable();
  ctx_.series.AllowLog();
  ctx_.comsLog.AllowLog();
  showStatus("Update Device Information page");
  if (!waitForDeviceTable()) return false;

  showStatus("Define and start measurements");
  ctx_.measurements.create_measurement();
  p.Add_Parameter(keys::STARTMEASUREMENT, true);
  p.Add_Parameter(keys::RESETGRAPH, true);
  ctx_.pollingPause.connected();

  if (tabs_.updateDevice) tabs_.updateDevice();
  if (cancelled()) return false;
  enableTab("Settings");
  if (silkJumpTabShown(p)) enableTab("SilkJumpLXTR700");
  // A laser's settings can be swept; the boards and the text device have no such tab.
  enableTab("Sweep");
  for (const char* tab : {"CLI", "FWUpgrade", "Communication", "Graph"}) enableTab(tab);
  if (tabs_.activate) tabs_.activate("Connection");

  ctx_.series.Clear();
  connectionmade_ = true;
  checkFirmware();
  return true;
}

void ConnectSequence::checkFirmware() {
  showStatus("Getting Version information");
  // The update server may take its whole time-out to answer (or not answer at all):
  // the connect ends without waiting, and the answer shows when it comes.
  const unsigned long long link = links_;
  workers_.start("Firmware-check", [this, link] {
    {
      // One check at a time: the latest connect's answer is the one left in the store.
      std::lock_guard checking(firmwareCheck_);
      ctx_.versions.VerifyFirmwareVersion();
    }
    // After the connect's last report; not for a link that a disconnect or another
    // connect has replaced meanwhile.
    std::lock_guard lock(sequence_);
    if (links_ != link || cancelled()) return;
    showStatus(connection::firmwareStatusText(ctx_.parameters));
  });
}

void ConnectSequence::askForDeviceTable() {
  // The Device loop fills its table when it finds the flag false. A disconnect and this
  // connect can both fall between two of its passes, so the flag of the device before
  // must not stand for this one.
  ctx_.parameters.Add_Parameter(keys::DEVICEPOPULATED, false);
  enableTab("Device");
  // The loop takes a shown tab with the flag false as work due now, but looks only when
  // woken: showing the tab wakes nobody.
  workers_.registry().wakeAll();
}

bool ConnectSequence::waitForDeviceTable() {
  const auto& timing = options_.timing;
  // Without polling: the table's flag, a disconnect and SHUTDOWN wake the registry.
  const bool filled = workers_.waitFor(timing.populatedLimit, [this] {
    return cancelled() || ctx_.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue();
  });
  if (cancelled()) return false;
  if (!filled) {
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(timing.populatedLimit).count();
    const std::string note =
        "Device information page not filled within " + std::to_string(limit) + " seconds; continuing without it";
    consoleLine(note);
    setMessage(note);
  }
  return true;
}

void ConnectSequence::retireLink() {
  // Under the lock the firmware check holds while it compares and reports: its report
  // then either comes before the caller's next one, or not at all.
  std::unique_lock lock(sequence_, std::defer_lock);
  (void)lock.try_lock_for(std::chrono::seconds(1));
  ++links_;
}

void ConnectSequence::action_disconnect(bool update, std::chrono::milliseconds lockLimit) {
  // A connect still running stops at its next step, before the link closes; one
  // waiting for the Device tab's table wakes for it.
  cancel_ = true;
  workers_.registry().wakeAll();
  ctx_.parameters.Add_Parameter(keys::Connected, false);
  std::unique_lock lock(sequence_, std::defer_lock);
  if (lockLimit == kWaitAlways) {
    lock.lock();
  } else {
    (void)lock.try_lock_for(lockLimit);
  }
  ++links_;
  // One settling wait, not a loop: also on the console's stop the polling loops must
  // see the flag before the link closes.
  if (options_.timing.disconnectSettle.count() > 0) std::this_thread::sleep_for(options_.timing.disconnectSettle);

  ConnectionReport look;
  look.disconnected = update;
  report_(std::move(look));
  connectionmade_ = false;
  ctx_.parameters.Add_Parameter(keys::STOPMEASUREMENT, true);
  for (const char* tab : kDeviceTabs)
    if (tabs_.disable) tabs_.disable(tab);
  // Also when the Device loop does not see the tab hidden before the next connect.
  ctx_.parameters.Add_Parameter(keys::DEVICEPOPULATED, false);
  ctx_.router.ITLADisconnect();
  setMessage("Closed serial connection");
  ConnectionReport ended;
  if (update) ended.status = "Status: Disconnected";
  ended.disconnectEnded = true;
  report_(std::move(ended));
}

}  // namespace lorvex::session
