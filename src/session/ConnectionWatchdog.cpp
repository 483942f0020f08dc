#include "session/ConnectionWatchdog.h"

#include "link/Clock.h"
#include "session/ConnectSequence.h"
#include "session/ConnectionLogic.h"
#include "session/ConnectionView.h"
#include "session/CoreContext.h"
#include "state/ParameterKeys.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

namespace {
constexpr const char* kTerminated = "Connection Terminated Due to No Response";
constexpr const char* kDownloadCut =
    "A firmware download was under way: the laser may be in an unknown state. Connect again and repeat the download.";
}  // namespace

ConnectionWatchdog::ConnectionWatchdog(CoreContext& ctx, ConnectSequence& sequence, ConnectionView& view,
                                       WorkerGroup& workers, std::function<void()> followPorts, Timing timing)
    : ctx_(ctx),
      sequence_(sequence),
      view_(view),
      workers_(workers),
      followPorts_(std::move(followPorts)),
      timing_(timing) {}

bool ConnectionWatchdog::shuttingDown() const { return ctx_.parameters.Get_Parameter(keys::SHUTDOWN).isTrue(); }

bool ConnectionWatchdog::pause(std::chrono::milliseconds duration) {
  // The workers' stop (the console's among them) ends the wait at once, and so does
  // SHUTDOWN: its write wakes the wait.
  workers_.waitFor(duration, [this] { return shuttingDown(); });
  return !workers_.stopped() && !shuttingDown();
}

void ConnectionWatchdog::start() {
  workers_.start("Connection-check", [this] {
    if (pause(timing_.start)) check_connection();
  });
}

void ConnectionWatchdog::check_connection() {
  while (!shuttingDown()) {
    pass();
    if (!pause(timing_.period)) break;
  }
  consoleLine("Terminating thread Connection");
}

bool ConnectionWatchdog::pass() {
  const Value message = ctx_.parameters.Get_Parameter(keys::Message);
  if (message.has_value()) view_.showActivity("Activity: " + message.toString());
  if (!sequence_.connectionmade()) {
    if (followPorts_) followPorts_();
    return false;
  }
  view_.showTimer(connection::timerText(monotonicSeconds() - sequence_.timer_active()));
  const bool portGone = !ctx_.router.PortPresent();
  if (ctx_.router.TimeoutCounter() <= 5 && !portGone) return false;
  std::string status = std::string("Status Message: ") + kTerminated;
  // The same words end a silent device and a lost port; the next line tells them apart.
  if (portGone)
    status +=
        "\n" + connection::wrapAtBlanks(connection::portGoneText(sequence_.COMport()), connection::kStatusLineWidth);
  // The download's own report is on its tab, which the disconnect hides.
  if (ctx_.parameters.Get_Parameter(keys::FWDOWNLOAD).isTrue()) {
    status += std::string("\n") + kDownloadCut;
    consoleLine(kDownloadCut);
  }
  view_.showStatus(status);
  ctx_.parameters.Add_Parameter(keys::Message, kTerminated);
  // At once, not on the next pass: the disconnect below overwrites the message.
  view_.showActivity("Activity: " + ctx_.parameters.Get_Parameter(keys::Message).toString());
  sequence_.action_disconnect(false);
  return true;
}

}  // namespace lorvex::session
