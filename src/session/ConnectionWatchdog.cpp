#include "session/ConnectionWatchdog.h"

#include "link/Clock.h"
#include "session/ConnectSequence.h"
#include "session/ConnectionLogic.h"
#include "session/CoreContext.h"
#include "state/ParameterKeys.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

namespace {
constexpr const char* kTerminated = "Connection Terminated Due to No Response";
constexpr const char* kDownloadCut =
    "A firmware download was under way: the laser may be in an unknown state. Connect again and repeat the download.";
}  // namespace

ConnectionWatchdog::ConnectionWatchdog(CoreContext& ctx, ConnectSequence& sequence, ReportSink<ConnectionReport> report,
                                       WorkerGroup& workers, std::function<void()> followPorts, Timing timing)
    : ctx_(ctx),
      sequence_(sequence),
      report_(std::move(report)),
      workers_(workers),
      followPorts_(std::move(followPorts)),
      timing_(timing) {}

void ConnectionWatchdog::start() {
  workers_.start("Connection-check", [this] {
    // Ended before its first pass, it has nothing to say.
    if (!workers_.rest(timing_.start)) return;
    do pass();
    while (workers_.rest(timing_.period));
    consoleLine("Terminating thread Connection");
  });
}

bool ConnectionWatchdog::pass() {
  ConnectionReport shown;
  const Value message = ctx_.parameters.Get_Parameter(keys::Message);
  if (message.has_value()) shown.activity = "Activity: " + message.toString();
  if (!sequence_.connectionmade()) {
    if (shown.activity) report_(std::move(shown));
    if (followPorts_) followPorts_();
    return false;
  }
  shown.timer = connection::timerText(monotonicSeconds() - sequence_.timer_active());
  report_(std::move(shown));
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
  ctx_.parameters.Add_Parameter(keys::Message, kTerminated);
  sequence_.retireLink();
  // At once, not on the next pass: the disconnect below overwrites the message.
  ConnectionReport ended;
  ended.status = status;
  ended.activity = "Activity: " + ctx_.parameters.Get_Parameter(keys::Message).toString();
  report_(std::move(ended));
  sequence_.action_disconnect(false);
  return true;
}

}  // namespace lorvex::session
