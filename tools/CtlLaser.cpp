#include "CtlLaser.h"

#include <cstdio>

#include "CtlSession.h"
#include "CtlSupport.h"
#include "link/ITLAConstants.h"
#include "session/LaserState.h"
#include "state/ParameterKeys.h"
#include "state/ShutdownEnding.h"
#include "state/WorkerGroup.h"

namespace lorvex::ctl {

namespace {

// More failed requests in a row than this and the link counts as lost, as the
// console's watchdog counts them.
constexpr int kFailuresLost = 5;

// The router as the switch sees it, watched for a lost link: the switch's wait ends
// once Connected goes false. The no-response value ends a wait like a settled laser,
// so a script also needs to know whether the last answer was a real one.
class WatchedLink final : public RegisterLink {
 public:
  WatchedLink(ITLARouting& router, Parameters& parameters) : router_(router), parameters_(parameters) {}

  Reply ITLA(int reg, int data, int rw) override {
    Reply r = router_.ITLA(reg, data, rw);
    lastFailed_ = !r.has_value() || r == kNoAnswer || r == kTransportError;
    if (lastFailed_ && (router_.TimeoutCounter() > kFailuresLost || !router_.PortPresent()))
      parameters_.Add_Parameter(keys::Connected, false);
    return r;
  }
  Reply ITLA(const std::string& command) override { return router_.ITLA(command); }
  int ITLALastError() const override { return router_.ITLALastError(); }

  bool lastFailed() const { return lastFailed_; }

 private:
  ITLARouting& router_;
  Parameters& parameters_;
  bool lastFailed_ = false;
};

// The tab's status lines, as they come; none that follows a request without an answer
// (the no-response value would read as "Laser is on").
session::ReportSink<session::LaserPanel> printStatus(const WatchedLink& link) {
  return [&link](const session::LaserPanel& change) {
    if (!change.status || link.lastFailed()) return;
    std::printf("%s\n", change.status->c_str());
    std::fflush(stdout);
  };
}

int switchOn(CtlSession& s, WatchedLink& link, const LaserOptions& o) {
  WorkerGroup workers(s.threads, shutdownEnding(s.parameters));
  session::LaserSwitch laser(link, s.parameters, s.measurements, workers, printStatus(link),
                             {std::chrono::milliseconds(500), std::chrono::milliseconds(o.wait)});
  const auto start = std::chrono::steady_clock::now();
  const session::TurnOn result = laser.enable_device();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  switch (result) {
    case session::TurnOn::Settled:
      if (link.lastFailed()) break;
      std::printf("laser on after %.1f s\n", took);
      return kExitOk;
    case session::TurnOn::Refused:
      std::fprintf(stderr, "lorvexctl: the laser on %s refused to switch on (status %d %s)\n", o.port.c_str(),
                   ITLA_EXERROR, statusName(ITLA_EXERROR));
      return kExitDeviceStatus;
    case session::TurnOn::TimedOut:
      std::fprintf(stderr, "lorvexctl: the pending flags were still set after %lld s (--wait); the output stays on\n",
                   static_cast<long long>(o.wait.count()));
      return kExitTimedOut;
    case session::TurnOn::Dropped:
    case session::TurnOn::Ended:
      break;
  }
  std::fprintf(stderr,
               "lorvexctl: no answer from the laser on %s (after %.1f s); whether its output is on is unknown\n",
               o.port.c_str(), took);
  return kExitNoAnswer;
}

int switchOff(CtlSession& s, WatchedLink& link, const LaserOptions& o) {
  WorkerGroup workers(s.threads, shutdownEnding(s.parameters));
  session::LaserSwitch laser(link, s.parameters, s.measurements, workers, printStatus(link),
                             session::LaserSwitch::Timing{});
  // A script's run does not identify the laser, so HushAvailable is unknown: a laser
  // found in hush mode leaves it first, as the tab does for a laser with hush.
  const Reply mode = link.ITLA(REG_Mode, 0, 0);
  if (mode.isNumber() && mode.number() != 0 && !link.lastFailed() && link.ITLALastError() == ITLA_NOERROR)
    s.parameters.Add_Parameter(keys::HushAvailable, true);
  laser.disable_device();
  if (link.lastFailed()) {
    std::fprintf(stderr, "lorvexctl: no answer from the laser on %s\n", o.port.c_str());
    return kExitNoAnswer;
  }
  const int status = link.ITLALastError();
  if (status != ITLA_NOERROR) {
    std::fprintf(stderr, "lorvexctl: the laser on %s answered status %d %s\n", o.port.c_str(), status,
                 statusName(status));
    return kExitDeviceStatus;
  }
  std::printf("laser off\n");
  return kExitOk;
}

}  // namespace

int laserCommand(const LaserOptions& o) {
  CtlSession s;
  if (!s.open(o.port, o.chassis ? std::nullopt : std::optional<int>(o.baud.value_or(9600)), o.chassis, false))
    return kExitPort;
  // The switch's wait runs while the console is connected.
  s.parameters.Add_Parameter(keys::Connected, true);
  WatchedLink link(s.router, s.parameters);
  const int code = o.on ? switchOn(s, link, o) : switchOff(s, link, o);
  s.router.ITLADisconnect();
  return code;
}

}  // namespace lorvex::ctl
