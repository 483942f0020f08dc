#include "CtlSession.h"

#include <cstdio>
#include <fstream>

#include "link/ITLAConstants.h"
#include "link/SimulatedPorts.h"
#include "remote/Rendezvous.h"
#include "session/ConnectionReport.h"
#include "session/StartupParameters.h"
#include "state/Configuration.h"
#include "state/ParameterKeys.h"
#include "state/WorkerGroup.h"

namespace lorvex::ctl {

namespace {

// A port the console holds for its remote control: say which commands it carries.
void explainHeldPort(const std::string& port) {
  const auto held = remote::rendezvous::find(port);
  if (!held) return;
  std::fprintf(stderr,
               "lorvexctl: the console with remote control on %s holds %s: read, write, laser and identify go "
               "through it; this command needs the port itself (disconnect the console first)\n",
               held->address.c_str(), port.c_str());
}

}  // namespace

CtlSession::CtlSession() : CoreContext({}) {
  // Settings such as DETAILLOG and COBRITEPASSWORD come from the console's file when
  // there is one; a script run never creates or rewrites it. The link context looks
  // for the chassis password in the environment first, as for the window.
  std::ifstream in("Configuration.txt");
  std::string line;
  while (std::getline(in, line))
    if (auto pair = Configuration::parseLine(line)) parameters.Add_Parameter(pair->first, pair->second);
  // As the window, after the settings: they cannot change these.
  session::addStartupParameters(parameters);
}

namespace {

// The sequence's reports as lorvexctl's lines: the window's widgets have no place in a
// script's output, only how the link came up (or why not).
class ConnectPrinter final {
 public:
  ConnectPrinter(CtlSession& s, std::string port, bool verbose) : s_(s), port_(std::move(port)), verbose_(verbose) {}

  void print(const session::ConnectionReport& r) {
    // What the chassis probe found, before the sequence's own message replaces it.
    if (r.deviceError) probeMessage_ = s_.parameters.Get_Parameter(keys::Message).toString();
    // The name as the sequence shows it: a simulator's port says so (a chassis line
    // names the chassis and the slot in fields of its own).
    if (r.connected) shown_ = *r.connected;
    if (r.connectEnded) connectEnded(*r.connectEnded);
  }

 private:
  void connectEnded(const session::ConnectResult& r) {
    using F = session::ConnectFailure;
    const char* port = port_.c_str();
    const int status = s_.router.ITLALastError();
    switch (r.failure) {
      case F::PortNotOpened:
        std::fprintf(stderr, "lorvexctl: %s\n", s_.router.lastOpenMessage().c_str());
        explainHeldPort(port_);
        return;
      case F::NoChassis:
        std::fprintf(stderr, "lorvexctl: no chassis answered on %s (%s)\n", port, probeMessage_.c_str());
        return;
      case F::NoDevice:
        std::printf("no device answered on %s at any rate (9600 to 115200 baud)\n", port);
        std::printf("status: %d %s\n", ITLA_ERROR_SERBAUD, statusName(ITLA_ERROR_SERBAUD));
        return;
      case F::NoPassword:  // the link's console line said so
        return printChassis(false, status);
      case F::OpenRefused:
        if (r.throughChassis) return printChassis(false, status);
        std::printf("no device answered on %s at any rate (9600 to 115200 baud)\n", port);
        std::printf("status: %d %s\n", status, statusName(status));
        return;
      case F::None:
        if (!verbose_) return;
        if (r.throughChassis) return printChassis(true, status);
        std::printf("%s device on %s at %d baud\n", s_.router.SCPIactive() ? "text (SCPI)" : "register", shown_.c_str(),
                    s_.router.ITLAGetBaudrate().value_or(0));
        std::printf("status: %d %s\n", status, statusName(status));
        return;
      case F::Identification:
      case F::Stopped:
        return;
    }
  }

  void printChassis(bool ok, int status) {
    std::printf("chassis: %s, %s, slot %d; login %s\n", s_.comms.dxMode() ? "DX" : "IDP",
                ok ? shownPortName(port_).c_str() : port_.c_str(), s_.comms.coBriteSlot(), ok ? "accepted" : "refused");
    if (s_.comms.dxMode())
      std::printf("DXchannels: %s\n", s_.parameters.Get_Parameter(keys::DXchannels).toString().c_str());
    std::printf("status: %d %s\n", status, statusName(status));
  }

  CtlSession& s_;
  std::string port_;
  std::string shown_;  // set once connected
  bool verbose_;
  std::string probeMessage_;
};

}  // namespace

session::ConnectResult CtlSession::connect(const std::string& port, bool chassis, session::ConnectSequence::Reach reach,
                                           bool verbose) {
  ConnectPrinter printer(*this, port, verbose);
  WorkerGroup workers(threads);
  session::ConnectSequence::Options options;
  options.reach = reach;
  options.route = chassis ? session::ConnectSequence::Route::Chassis : session::ConnectSequence::Route::Discover;
  options.rememberPort = false;
  // No polling loops to wait for.
  options.timing.disconnectSettle = std::chrono::milliseconds(0);
  // No tabs to enable or fill.
  session::ConnectSequence sequence(
      *this, [&printer](const session::ConnectionReport& r) { printer.print(r); }, {}, workers, options);
  return sequence.action_connect(port);
}

bool CtlSession::open(const std::string& port, std::optional<int> baud, bool chassis, bool verbose) {
  if (chassis) {
    router.ITLASetPlatform(false);
    if (!router.CheckCoBrite(port)) {
      std::fprintf(stderr, "lorvexctl: no chassis answered on %s (%s)\n", port.c_str(),
                   parameters.Get_Parameter(keys::Message).toString().c_str());
      return false;
    }
    router.ITLASetPlatform(true);
    const bool ok = router.ITLAConnect(port);
    if (verbose || !ok) {
      const int status = router.ITLALastError();
      std::printf("chassis: %s, %s, slot %d; login %s\n", comms.dxMode() ? "DX" : "IDP", port.c_str(),
                  comms.coBriteSlot(), ok ? "accepted" : "refused");
      if (comms.dxMode())
        std::printf("DXchannels: %s\n", parameters.Get_Parameter(keys::DXchannels).toString().c_str());
      std::printf("status: %d %s\n", status, statusName(status));
    }
    return ok;
  }
  router.ITLASetPlatform(false);
  const bool ok = baud ? router.openFixed(port, *baud) : router.ITLAConnect(port);
  const int status = router.ITLALastError();
  if (!ok) {
    if (status == ITLA_ERROR_SERPORT) {
      std::fprintf(stderr, "lorvexctl: %s\n", router.lastOpenMessage().c_str());
      explainHeldPort(port);
    } else {
      std::printf("no device answered on %s at any rate (9600 to 115200 baud)\n", port.c_str());
      std::printf("status: %d %s\n", status, statusName(status));
    }
    return false;
  }
  if (verbose) {
    if (router.SCPIactive())
      std::printf("text (SCPI) device on %s at %d baud\n", port.c_str(), *router.ITLAGetBaudrate());
    else std::printf("register device on %s at %d baud\n", port.c_str(), *router.ITLAGetBaudrate());
    std::printf("status: %d %s\n", status, statusName(status));
  }
  return true;
}

}  // namespace lorvex::ctl
