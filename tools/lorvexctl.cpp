// lorvexctl: register requests, link opening, text commands, port listing, the
// update server's version checks, switching a laser and firmware downloads, for lab
// scripts.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CtlFirmware.h"
#include "CtlLaser.h"
#include "CtlSession.h"
#include "CtlSupport.h"
#include "CtlUpdateServer.h"
#include "link/ITLAConstants.h"
#include "link/SerialPort.h"
#include "measurement/Measurements.h"
#include "session/ConnectionLogic.h"
#include "session/MeasurementSet.h"
#include "state/LXAM1xx.h"
#include "state/ParameterKeys.h"
#include "state/VersionCheck.h"

using namespace lorvex;
using namespace lorvex::ctl;

namespace {

const char* kUsage =
    "usage: lorvexctl ports\n"
    "       lorvexctl --port PORT [--baud N] [--chassis] read REG [DATA]\n"
    "       lorvexctl --port PORT [--baud N] [--chassis] write REG DATA\n"
    "       lorvexctl --port PORT [--chassis] connect\n"
    "       lorvexctl --port PORT scpi \"COMMAND;\"\n"
    "       lorvexctl --port PORT [--chassis] identify\n"
    "       lorvexctl --port PORT [--chassis] poll --seconds N\n"
    "       lorvexctl [--port PORT [--chassis]] versions\n"
    "       lorvexctl --port PORT [--baud N] [--chassis] laser on [--wait S] | laser off\n"
    "       lorvexctl --port PORT firmware FILE\n"
    "REG is 0..255, DATA 0..65535 (or -32768..-1, sent as two's complement);\n"
    "both decimal or 0x-hexadecimal. read and write use 9600 baud unless --baud\n"
    "is given; connect and scpi find the rate. --chassis goes through a CoBrite\n"
    "chassis; its password comes from LORVEX_COBRITEPASSWORD or the line\n"
    "COBRITEPASSWORD=... of Configuration.txt. identify prints what identification\n"
    "stored (for a text device also the firmware the update server offers); poll\n"
    "runs the measurement set that fits the device and writes the DATA file in\n"
    "./Logfiles. versions asks the update server whether a newer console exists and,\n"
    "with a port, whether the laser there runs the newest firmware. The server and\n"
    "its CA bundle: UPDATESERVER= and CABUNDLE= of Configuration.txt, overridden by\n"
    "LORVEX_UPDATE_SERVER and LORVEX_CA_BUNDLE. laser on switches the output on and\n"
    "waits up to S seconds (default 120) for the pending flags to clear; laser off\n"
    "switches it off. firmware finds the rate, downloads the .ray FILE into the laser\n"
    "at 115200 baud with a progress line on stderr, and brings the old rate back;\n"
    "Ctrl-C stops it after the word in flight (the laser keeps its old firmware).\n"
    "exit: 0 answered with status 0 (or an AEA string), 1 port error or no device\n"
    "      (firmware: also a text device), 2 usage (firmware: also an unreadable\n"
    "      FILE), 3 no answer (versions: could not check; poll: the device stopped\n"
    "      answering, over 5 failed requests in a row; identify: a request during\n"
    "      identification got no answer), 4 answered with another\n"
    "      status (identify: a reply that identification could not read; laser on:\n"
    "      refused), 5 laser on: pending flags still set at the time limit,\n"
    "      6 firmware: the download failed (the text says where), 7 firmware: stopped\n"
    "      by Ctrl-C\n";

int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "lorvexctl: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int listPorts() {
  const auto ports = listSerialPorts();
  if (ports.empty()) std::puts("no serial ports found");
  for (const auto& p : ports) std::printf("%s\t%s\n", p.device.c_str(), p.description.c_str());
  return kExitOk;
}

struct Options {
  std::string port;
  std::optional<int> baud;
  bool chassis = false;
};

int registerRequest(const Options& o, bool write, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || (write && args.size() != 2))
    return usage(write ? "write takes REG and DATA" : "read takes REG and an optional DATA");
  const auto reg = parseNumber(args[0], 0, 255);
  if (!reg) return usage("register '" + args[0] + "' is not a number from 0 to 255");
  long data = 0;
  if (args.size() == 2) {
    const auto d = parseNumber(args[1], -32768, 65535);
    if (!d) return usage("data '" + args[1] + "' is not a number from -32768 to 65535");
    data = *d < 0 ? *d + 65536 : *d;
  }
  CtlSession s;
  if (!s.open(o.port, o.chassis ? std::nullopt : std::optional<int>(o.baud.value_or(9600)), o.chassis, false))
    return kExitPort;
  const Reply reply = s.router.ITLA(static_cast<int>(*reg), static_cast<int>(data), write ? 1 : 0);
  const int status = s.router.ITLALastError();
  const auto [sent, received] = s.router.lastpackets();
  s.router.ITLADisconnect();

  std::printf("%s\n", describeReply(reply).c_str());
  std::printf("status: %d %s\n", status, statusName(status));
  std::printf("sent: %s\n", hexWord(sent).c_str());
  std::printf("received: %s\n", hexWord(received).c_str());
  if (reply == kNoAnswer) {
    std::printf(
        "hint: no answer on %s%s; check the cable, the power and the rate (--baud)\n", o.port.c_str(),
        o.chassis ? " through the chassis" : (" at " + std::to_string(o.baud.value_or(9600)) + " baud").c_str());
    return kExitNoAnswer;
  }
  return status == ITLA_NOERROR ? kExitOk : kExitDeviceStatus;
}

int connect(const Options& o) {
  CtlSession s;
  const auto r = s.connect(o.port, o.chassis, session::ConnectSequence::Reach::Open, true);
  s.router.ITLADisconnect();
  return r.outcome == session::ConnectOutcome::Connected ? kExitOk : kExitPort;
}

int scpi(const Options& o, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("scpi takes one command text, for example \":SYSTEM:WAVELENGTH ?;\"");
  CtlSession s;
  if (!s.open(o.port, std::nullopt, false, false)) return kExitPort;
  if (!s.router.SCPIactive()) {
    std::fprintf(stderr, "lorvexctl: the device on %s speaks the register protocol, not text commands\n",
                 o.port.c_str());
    s.router.ITLADisconnect();
    return kExitUsage;
  }
  const Reply reply = s.router.ITLA(args[0]);
  s.router.ITLADisconnect();
  if (!reply.isText()) {
    std::printf("reply: none (the transaction failed)\n");
    return kExitNoAnswer;
  }
  std::printf("%s\n", describeReply(reply).c_str());
  return reply.str().empty() ? kExitNoAnswer : kExitOk;
}

// The identification keys in the order a reader expects them; absent ones are skipped.
const char* kIdentityKeys[] = {
    keys::Manufacturer,
    keys::Model,
    keys::Serial,
    keys::Release,
    keys::Firmware,
    keys::FWTimeStamp,
    keys::DeviceType,
    keys::HushAvailable,
    keys::OIF1_3,
    keys::OPSL,
    keys::OPSH,
    keys::LFL1,
    keys::LFL2,
    keys::LFL,
    keys::LFH1,
    keys::LFH2,
    keys::LFH,
    keys::FTFR,
    keys::FTF,
    keys::FCF1,
    keys::FCF2,
    keys::FCF,
    keys::Channel,
    keys::SetPower,
    keys::Grid,
    keys::SilkSweepAllowed,
    keys::SilkSweepRange,
    keys::SilkScanAllowed,
    keys::SilkJumpAllowed,
    keys::SilkMeasurement,
    keys::AnalogOut,
    keys::ICRversion,
    keys::ICRPDvoltage,
    keys::ICRclass,
    keys::AAChannels,
    keys::AAVOA,
    keys::TimeStamp,
};

bool identifyRegisterDevice(CtlSession& s, const Options& o) {
  if (!s.open(o.port, std::nullopt, o.chassis, false)) return false;
  if (s.router.SCPIactive()) {
    std::fprintf(stderr, "lorvexctl: %s holds a text (SCPI) device\n", o.port.c_str());
    return false;
  }
  s.identification.GetDeviceData();
  return true;
}

const char* kLXAM1xxKeys[] = {keys::Serialnumber,    keys::Partnumber,     keys::PowerMIN,         keys::PowerMAX,
                              keys::WavelengthMIN,   keys::WavelengthMAX,  keys::WavelengthActual, keys::FWVERSION,
                              keys::FWVERSIONACTUAL, keys::LXAM1xxOPENENED};

// A text device: identification as the console runs it, firmware page included.
int printTextDevice(CtlSession& s, const UpdateServerClient& fetcher, bool identified) {
  std::printf("text device (LXAM1xx)\n");
  for (const char* key : kLXAM1xxKeys) {
    const Value v = s.parameters.Get_Parameter(key);
    if (v.has_value()) std::printf("%s = %s\n", key, v.toString().c_str());
  }
  const std::size_t lines = s.versions.LXAM1xxCodeLength();
  if (lines > 0) {
    std::printf("firmware lines: %zu from %s\n", lines, fetcher.url(VersionCheck::kLXAM1xxPage).c_str());
  } else {
    const std::string why = fetcher.lastError();
    std::printf("firmware lines: none (%s)\n",
                why.empty() ? "the page holds no \"Version [\", \":SYSTEM\" and \":;\"" : why.c_str());
  }
  if (!identified) {
    std::fprintf(stderr, "lorvexctl: identification stopped: %s\n", s.lxam1xx.failure().c_str());
    return kExitDeviceStatus;
  }
  return kExitOk;
}

int identify(const Options& o) {
  CtlSession s;
  auto fetcher = updateServerFetcher();
  const UpdateServerClient& server = *fetcher;
  s.updateServer.target = std::move(fetcher);
  using session::ConnectFailure;
  const auto r = s.connect(o.port, o.chassis, session::ConnectSequence::Reach::Identify, false);
  const bool identified = r.outcome == session::ConnectOutcome::Connected;
  const bool text = s.router.SCPIactive();
  s.router.ITLADisconnect();
  if (!identified && r.failure != ConnectFailure::Identification) return kExitPort;
  if (text) return printTextDevice(s, server, identified);
  // A device that fell silent midway leaves fallbacks ("unknown", 65536) where its
  // answers belong: none of it is printed as if the device had said it.
  if (const int missed = s.identification.unanswered(); missed > 0) {
    std::fprintf(stderr,
                 "lorvexctl: the device on %s stopped answering during identification (%d requests got no "
                 "answer); its identity is incomplete and not printed\n",
                 o.port.c_str(), missed);
    return kExitNoAnswer;
  }
  for (const char* key : kIdentityKeys) {
    const Value v = s.parameters.Get_Parameter(key);
    if (v.has_value()) std::printf("%s = %s\n", key, v.toString().c_str());
  }
  return kExitOk;
}

// Why a check could not tell: the fetch failed, or the page was not what we expect.
void printWhy(const UpdateServerClient& fetcher, const char* page) {
  const std::string why = fetcher.lastError();
  std::printf("reason: %s\n", why.empty() ? (fetcher.url(page) + ": the page holds no version").c_str() : why.c_str());
}

int versions(const Options& o) {
  const auto fetcher = updateServerFetcher();
  std::printf("update server: %s%s\n", fetcher->server().c_str(),
              fetcher->caBundle().empty() ? "" : (" (CA bundle " + fetcher->caBundle() + ")").c_str());
  CtlSession s;  // its start-up values name this console's version
  VersionCheck check(s.parameters, *fetcher);
  check.upgradecheck();
  printKeys(s.parameters,
            {keys::GUICurrent, keys::GUIchecked, keys::GUIVersionCurrent, keys::GUILatest, keys::GUIChanges});
  bool checked = s.parameters.Get_Parameter(keys::GUIchecked).isTrue();
  if (!checked) printWhy(*fetcher, VersionCheck::kConsolePage);
  if (o.port.empty()) return checked ? kExitOk : kExitNoAnswer;

  if (!identifyRegisterDevice(s, o)) {
    s.router.ITLADisconnect();
    return kExitPort;
  }
  s.router.ITLADisconnect();
  check.VerifyFirmwareVersion();
  printKeys(s.parameters, {keys::DeviceType, keys::Serial, keys::FWTimeStamp, keys::FWchecked, keys::FWVersionCurrent,
                           keys::FWLatest, keys::FWChanges});
  if (!s.parameters.Get_Parameter(keys::FWchecked).isTrue()) {
    printWhy(*fetcher, VersionCheck::kFirmwarePage);
    checked = false;
  }
  return checked ? kExitOk : kExitNoAnswer;
}

// As the console's watchdog counts them (Connection-check).
constexpr int kPollFailuresLost = 5;

int poll(const Options& o, const std::vector<std::string>& args) {
  double seconds = 5;
  if (args.size() == 2 && args[0] == "--seconds") {
    const auto n = parseNumber(args[1], 1, 86400);
    if (!n) return usage("--seconds takes a whole number of seconds");
    seconds = static_cast<double>(*n);
  } else if (!args.empty()) {
    return usage("poll takes --seconds N");
  }
  CtlSession s;
  if (!identifyRegisterDevice(s, o)) {
    s.router.ITLADisconnect();
    return kExitPort;
  }
  std::error_code ec;
  std::filesystem::create_directories("Logfiles", ec);
  const std::string type = s.parameters.Get_Parameter(keys::DeviceType).text();
  switch (session::measurementSet(session::SetRule::ByDeviceType, false, s.parameters)) {
    case session::MeasurementSet::ICR:
      s.measurements.create_ICR_measurement();
      break;
    case session::MeasurementSet::AnalogArray:
      s.measurements.create_AA_measurement();
      break;
    case session::MeasurementSet::Laser:
    case session::MeasurementSet::TextDevice:
      s.measurements.create_measurement();
      break;
  }
  s.series.AllowLog();
  std::printf("polling %s %s for %.0f s\n", type.c_str(), s.parameters.Get_Parameter(keys::Serial).toString().c_str(),
              seconds);
  const auto names = s.measurements.names();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto next = std::chrono::steady_clock::now();
  int rows = 0;
  bool lost = false;
  while (std::chrono::steady_clock::now() < end) {
    if (s.measurements.next_measurement()) {
      ++rows;
      std::string line = "row " + std::to_string(rows) + ":";
      for (const auto& name : names) {
        const double v = s.measurements.latest(name);
        char value[64];
        std::snprintf(value, sizeof value, "%.3f", v);
        line += " " + name + " = " + (std::isnan(v) ? kNoReply : value);
      }
      std::puts(line.c_str());
      std::fflush(stdout);
    }
    // The console's watchdog rule: more failed requests in a row than this and the device is gone.
    if (s.router.TimeoutCounter() > kPollFailuresLost) {
      lost = true;
      break;
    }
    // The console's polling pace: one register read every 0.1 s.
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }
  const int failed = s.router.TimeoutCounter();
  s.router.ITLADisconnect();
  s.series.flush();
  if (lost) std::printf("the device stopped answering: %d requests in a row got no answer; polling stopped\n", failed);
  std::printf("%d rows; data log %s\n", rows, s.series.filePath().string().c_str());
  return rows > 0 && !lost ? kExitOk : kExitNoAnswer;
}

int laser(const Options& o, const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "on" && args[0] != "off")) return usage("laser takes on or off");
  LaserOptions l;
  l.port = o.port;
  l.baud = o.baud;
  l.chassis = o.chassis;
  l.on = args[0] == "on";
  if (args.size() == 3 && l.on && args[1] == "--wait") {
    const auto s = parseNumber(args[2], 1, 86400);
    if (!s) return usage("--wait takes a whole number of seconds from 1 to 86400");
    l.wait = std::chrono::seconds(*s);
  } else if (args.size() != 1) {
    return usage(l.on ? "laser on takes only --wait S" : "laser off takes no more arguments");
  }
  return laserCommand(l);
}

int firmware(const Options& o, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("firmware takes one .ray FILE");
  if (o.baud) return usage("firmware finds the rate itself; leave out --baud");
  // The download raises the laser's rate and then the link's: behind a chassis the link's
  // rate is the chassis' own, so the two would no longer meet.
  if (o.chassis)
    return usage("firmware needs the laser on a port of its own; a download through a chassis is not supported");
  return firmwareCommand({o.port, o.chassis, args[0]});
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options o;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (a == "--chassis") {
      o.chassis = true;
      continue;
    }
    if (a == "--port" || a == "--baud") {
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--port") {
        if (!session::connection::portNameAllowed(v)) return usage(session::connection::kPortNameRefused);
        o.port = v;
      } else {
        const auto b = parseNumber(v, 50, 4000000);
        if (!b) return usage("baud rate '" + v + "' is not a number");
        o.baud = static_cast<int>(*b);
      }
      continue;
    }
    rest.push_back(a);
  }
  if (rest.empty()) return usage("no command given");
  const std::string command = rest.front();
  rest.erase(rest.begin());
  if (command == "ports") return listPorts();
  if (command == "versions") return rest.empty() ? versions(o) : usage("versions takes no arguments");
  if (o.port.empty()) return usage(command + " needs --port PORT");
  if (command == "read" || command == "write") return registerRequest(o, command == "write", rest);
  if (command == "connect") return connect(o);
  if (command == "scpi") return scpi(o, rest);
  if (command == "identify") return identify(o);
  if (command == "poll") return poll(o, rest);
  if (command == "laser") return laser(o, rest);
  if (command == "firmware") return firmware(o, rest);
  return usage("unknown command '" + command + "'");
}
