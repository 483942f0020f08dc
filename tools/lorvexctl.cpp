// lorvexctl: register requests, link opening, text commands, port listing, the
// update server's version checks, switching a laser and firmware downloads, for lab
// scripts.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CtlConsole.h"
#include "CtlFirmware.h"
#include "CtlLaser.h"
#include "CtlPoll.h"
#include "CtlServe.h"
#include "CtlSession.h"
#include "CtlSupport.h"
#include "CtlSweep.h"
#include "CtlUpdateServer.h"
#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/SerialPort.h"
#include "session/ConnectionLogic.h"
#include "state/LXAM1xx.h"
#include "state/ParameterKeys.h"
#include "state/VersionCheck.h"

using namespace lorvex;
using namespace lorvex::ctl;

namespace {

// What each command does, after the synopsis; --help prints it, a usage error does not.
const char* kDetails =
    "REG is 0..255, DATA 0..65535 (or -32768..-1, sent as two's complement); both\n"
    "decimal or 0x-hexadecimal. read and write use 9600 baud unless --baud is given;\n"
    "connect and scpi find the rate. --chassis goes through a CoBrite chassis; its\n"
    "password comes from LORVEX_COBRITEPASSWORD or the line COBRITEPASSWORD=... of\n"
    "Configuration.txt. identify prints what identification stored (for a text device\n"
    "also the firmware the update server offers); poll runs the measurement set that\n"
    "fits the device for N seconds (default 5) and writes the DATA file in\n"
    "./Logfiles, and the session CSV beside it; with --csv, stdout holds only that\n"
    "CSV: the comment block (# key: value), a header (time_iso in UTC, elapsed_s, then\n"
    "the measurement names with their units) and a record per row, an empty cell where\n"
    "the device gave no answer; every other line goes to stderr. versions asks the update server whether a newer "
    "console exists\n"
    "and, with a port, whether the laser there runs the newest firmware. The server\n"
    "and its CA bundle: UPDATESERVER= and CABUNDLE= of Configuration.txt, overridden\n"
    "by LORVEX_UPDATE_SERVER and LORVEX_CA_BUNDLE. laser on switches the output on\n"
    "and waits up to S seconds (default 120) for the pending flags to clear; laser\n"
    "off switches it off. firmware finds the rate, downloads the .ray FILE into the\n"
    "laser at 115200 baud with a progress line on stderr, and brings the old rate\n"
    "back; Ctrl-C stops it after the word in flight (the laser keeps its old\n"
    "firmware). serve runs the console without a window on PORT: the connect\n"
    "sequence, the polling and its DATA log, the COMS log and the watchdog, with\n"
    "remote control (SCPI over TCP) on ADDR:PORT (default 127.0.0.1:5025; port 0\n"
    "takes a free one, and the line \"remote control on ADDR:PORT\" names it) until\n"
    "Ctrl-C; an address other than a loopback one needs the access token\n"
    "(LORVEX_REMOTE_TOKEN or REMOTETOKEN= of Configuration.txt). While a console\n"
    "(this serve, or lorvex-gui --serve) holds PORT, read, write, laser and identify\n"
    "go through it and say so on their last line; the other commands need the port.\n"
    "sweep identifies the laser and steps it through the\n"
    "values from --start to --stop by --step (or the --values list), in the mode's unit:\n"
    "freq GHz (the output off for each change and on again), channel a channel number,\n"
    "ftf GHz (output on), silk a channel of an LXTR700's Silk Jump table (downloaded\n"
    "first; output on in hush mode), power dBm; each step one transaction (set, wait\n"
    "for the pending flags up to --settle-limit S, default 4, read the --read channels,\n"
    "default the laser's set without NOP), then --dwell S (default 0); --two-way goes\n"
    "back, --cycles N repeats. The CSV (a # comment block, then \"<stepped> [unit],\n"
    "time_iso,elapsed_s,outcome,<channel> [unit],...\") goes to stdout, which then holds\n"
    "the table alone, or to --out FILE; a progress line to stderr. Ctrl-C stops after\n"
    "the step in flight.\n"
    "exit: 0 answered with status 0 (or an AEA string), 1 port error or no device\n"
    "      (firmware: also a text device), 2 usage (firmware: also an unreadable\n"
    "      FILE), 3 no answer (versions: could not check; poll: the device stopped\n"
    "      answering, over 5 failed requests in a row; identify: a request during\n"
    "      identification got no answer), 4 answered with another\n"
    "      status (identify: a reply that identification could not read; laser on:\n"
    "      refused), 5 laser on: pending flags still set at the time limit,\n"
    "      6 firmware: the download failed (the text says where), 7 firmware: stopped\n"
    "      by Ctrl-C, 8 scpi: the device speaks the register protocol, not text\n"
    "      commands\n"
    "      sweep: 0 every step ran (refused or unsettled ones are in the table),\n"
    "      3 no answer at 3 steps in a row, 6 the CSV could not be written,\n"
    "      7 stopped by Ctrl-C, 9 the laser's limits or state refuse the plan\n"
    "      serve: 0 stopped by Ctrl-C or SIGTERM, 1 the server or the connect\n"
    "      refused, 3 the device stopped answering\n";

// The problem, then the short usage (the synopsis); the usage exit code.
int usage(const std::string& problem);

// Finding no ports is a valid answer, so the exit code is 0 either way.
int listPorts() {
  const auto ports = listSerialPorts();
  if (ports.empty()) std::puts("no serial ports found");
  for (const auto& p : ports) std::printf("%s\t%s\n", p.device.c_str(), p.description.c_str());
  return kExitOk;
}

// The options that may stand anywhere on the command line. An empty port means none was given. The
// rate stays optional because the commands differ: read, write and laser fall back on 9600,
// firmware refuses a given rate, and those that find the rate themselves do not look at it.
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
  // A console that holds the port carries the request.
  if (const auto code = registerThroughConsole(o.port, write, static_cast<int>(*reg), static_cast<int>(data)))
    return *code;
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
  // With `verbose` set, the sequence's view prints the outcome, so only the exit code is left to
  // decide here.
  const auto r = s.connect(o.port, o.chassis, session::ConnectSequence::Reach::Open, true);
  s.router.ITLADisconnect();
  return r.outcome == session::ConnectOutcome::Connected ? kExitOk : kExitPort;
}

int scpi(const Options& o, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("scpi takes one command text, for example \":SYSTEM:WAVELENGTH ?;\"");
  CtlSession s;
  if (!s.open(o.port, std::nullopt, false, false)) return kExitPort;
  if (!s.router.SCPIactive()) {
    // Not a usage error: the same command line is right for a text device on that port.
    std::fprintf(stderr,
                 "lorvexctl: the device on %s speaks the register protocol, not text commands; scpi is for "
                 "LXAM1xx text devices, use read or write for this one\n",
                 o.port.c_str());
    s.router.ITLADisconnect();
    return kExitNotText;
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
    // An empty error text means that the fetch itself worked, so the reason must lie in the
    // content of the page.
    const std::string why = fetcher.lastError();
    std::printf("firmware lines: none (%s)\n",
                why.empty() ? "the page holds no \"Version [\", \":SYSTEM\" and \":;\"" : why.c_str());
  }
  // Comes last on purpose: the values read before identification stopped are printed first, and
  // then the failure decides the exit code.
  if (!identified) {
    std::fprintf(stderr, "lorvexctl: identification stopped: %s\n", s.lxam1xx.failure().c_str());
    return kExitDeviceStatus;
  }
  return kExitOk;
}

int identify(const Options& o) {
  if (const auto code = identifyThroughConsole(o.port)) return *code;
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
  // The same rule as for the text device's page: without an error from the client, the page was
  // fetched but held no version. The temporary string behind c_str() lives until the printf call
  // is complete.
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

  if (!identifyRegisterDevice(s, o.port, o.chassis)) {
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

int poll(const Options& o, const std::vector<std::string>& args) {
  PollOptions p{o.port, o.chassis};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv") {
      p.csv = true;
    } else if (args[i] == "--seconds" && i + 1 < args.size()) {
      const auto n = parseNumber(args[++i], 1, 86400);
      if (!n) return usage("--seconds takes a whole number of seconds from 1 to 86400");
      p.seconds = *n;
    } else {
      return usage("poll takes --seconds N and --csv");
    }
  }
  return pollCommand(p);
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
  if (const auto code = laserThroughConsole(o.port, l.on)) return *code;
  return laserCommand(l);
}

int firmware(const Options& o, const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("firmware takes one .ray FILE");
  // Refused and not silently ignored, so that nobody believes the download started at the rate
  // they gave.
  if (o.baud) return usage("firmware finds the rate itself; leave out --baud");
  // The download raises the laser's rate and then the link's: behind a chassis the link's
  // rate is the chassis' own, so the two would no longer meet.
  if (o.chassis)
    return usage("firmware needs the laser on a port of its own; a download through a chassis is not supported");
  // Filled by position, so the order must match the members of FirmwareOptions. `chassis` is false
  // whenever this line is reached.
  return firmwareCommand({o.port, o.chassis, args[0]});
}

int serve(const Options& o, const std::vector<std::string>& args) {
  ServeOptions serving{o.port, o.chassis};
  if (args.size() == 2 && args[0] == "--listen") {
    serving.listen = args[1];
  } else if (!args.empty()) {
    return usage("serve takes only --listen [ADDR:]PORT");
  }
  if (o.baud) return usage("serve finds the rate itself; leave out --baud");
  return serveCommand(serving);
}

// A number of the sweep's options; none for text that is not one.
std::optional<double> decimal(const std::string& text) { return numtext::parseDecimal(text); }

// "a,b,c" as words, none empty.
std::optional<std::vector<std::string>> listOf(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = 0;;) {
    const std::size_t comma = text.find(',', at);
    words.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (words.back().empty()) return std::nullopt;
    if (comma == std::string::npos) return words;
    at = comma + 1;
  }
}

int sweep(const Options& o, const std::vector<std::string>& args) {
  if (o.baud) return usage("sweep finds the rate itself; leave out --baud");
  SweepOptions w;
  w.port = o.port;
  w.chassis = o.chassis;
  const auto number = [&](std::size_t& i, double lo, double hi) -> std::optional<double> {
    const auto v = i + 1 < args.size() ? decimal(args[++i]) : std::nullopt;
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return v;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<double> v;
    if (a == "--two-way") {
      w.twoWay = true;
    } else if ((a == "--mode" || a == "--out" || a == "--read" || a == "--values") && i + 1 < args.size()) {
      const std::string& text = args[++i];
      if (a == "--mode") {
        w.mode = text;
      } else if (a == "--out") {
        w.out = text;
      } else if (a == "--read") {
        const auto keys = listOf(text);
        if (!keys) return usage("--read takes channel keys separated by commas, for example power,lasertemp");
        w.readings = *keys;
      } else {
        const auto words = listOf(text);
        if (!words) return usage("--values takes numbers separated by commas, for example 13,13.5,14");
        for (const std::string& word : *words) {
          const auto x = decimal(word);
          if (!x) return usage("--values: '" + word + "' is not a number");
          w.values.push_back(*x);
        }
      }
    } else if (a == "--start" || a == "--stop" || a == "--step") {
      if (!(v = number(i, -1e9, 1e9))) return usage(a + " takes a number");
      (a == "--start" ? w.start : a == "--stop" ? w.stop : w.step) = v;
    } else if (a == "--dwell" || a == "--settle-limit") {
      if (!(v = number(i, 0, 86400))) return usage(a + " takes seconds from 0 to 86400");
      (a == "--dwell" ? w.dwell : w.settleLimit) = *v;
    } else if (a == "--cycles") {
      const auto n = i + 1 < args.size() ? parseNumber(args[++i], 1, 100000) : std::nullopt;
      if (!n) return usage("--cycles takes a whole number from 1 to 100000");
      w.cycles = static_cast<int>(*n);
    } else {
      return usage(
          "sweep takes --mode, --start, --stop, --step or --values, --dwell, --two-way, --cycles, --read, "
          "--out and --settle-limit; '" +
          a + "' is none of them");
    }
  }
  if (w.mode.empty()) return usage("sweep needs --mode freq|channel|ftf|silk|power");
  const bool range = w.start || w.stop || w.step;
  if (range == !w.values.empty() || (range && !(w.start && w.stop && w.step)))
    return usage("sweep takes either --start, --stop and --step, or --values");
  return sweepCommand(w);
}

using Args = std::vector<std::string>;

// One row per command: the dispatch and the synopsis come from here.
struct Command {
  const char* name;
  const char* synopsis;  // after "lorvexctl "
  bool needsPort;
  int (*run)(const Options&, const Args&);
};

const Command kCommands[] = {
    {"ports", "ports", false, [](const Options&, const Args&) { return listPorts(); }},
    {"read", "--port PORT [--baud N] [--chassis] read REG [DATA]", true,
     [](const Options& o, const Args& a) { return registerRequest(o, false, a); }},
    {"write", "--port PORT [--baud N] [--chassis] write REG DATA", true,
     [](const Options& o, const Args& a) { return registerRequest(o, true, a); }},
    {"connect", "--port PORT [--chassis] connect", true, [](const Options& o, const Args&) { return connect(o); }},
    {"scpi", "--port PORT scpi \"COMMAND;\"", true, scpi},
    {"identify", "--port PORT [--chassis] identify", true, [](const Options& o, const Args&) { return identify(o); }},
    {"poll", "--port PORT [--chassis] poll [--seconds N] [--csv]", true, poll},
    {"versions", "[--port PORT [--chassis]] versions", false,
     [](const Options& o, const Args& a) { return a.empty() ? versions(o) : usage("versions takes no arguments"); }},
    {"laser", "--port PORT [--baud N] [--chassis] laser on [--wait S] | laser off", true, laser},
    {"firmware", "--port PORT firmware FILE", true, firmware},
    {"serve", "--port PORT [--chassis] serve [--listen [ADDR:]PORT]", true, serve},
    {"sweep",
     "--port PORT [--chassis] sweep --mode freq|channel|ftf|silk|power (--start A --stop B --step S | --values "
     "A,B,...) [--dwell S] [--two-way] [--cycles N] [--read KEY,...] [--out FILE] [--settle-limit S]",
     true, sweep},
};

std::string synopsis() {
  std::string text;
  for (const Command& c : kCommands)
    text += std::string(text.empty() ? "usage: " : "       ") + "lorvexctl " + c.synopsis + "\n";
  return text;
}

int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "lorvexctl: %s\n", problem.c_str());
  std::fputs(synopsis().c_str(), stderr);
  std::fputs("lorvexctl --help says what each command does and lists the exit codes\n", stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options o;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs((synopsis() + kDetails).c_str(), stdout);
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
  const std::string name = rest.front();
  rest.erase(rest.begin());
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    if (c.needsPort && o.port.empty()) return usage(name + " needs --port PORT");
    return c.run(o, rest);
  }
  return usage("unknown command '" + name + "'");
}
