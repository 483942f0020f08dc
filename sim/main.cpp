// lorvex-sim: serves a simulated device on a pseudo-terminal.
// stdout carries exactly one line, "PORT <path>"; everything else goes to stderr.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "AnalogArrayModel.h"
#include "ChassisDevice.h"
#include "IcrBoardModel.h"
#include "LaserModel.h"
#include "Presets.h"
#include "PtyServer.h"
#include "RayImage.h"
#include "ScpiDevice.h"
#include "link/NumberText.h"

namespace {

const char* kUsage =
    "usage: lorvex-sim [--profile NAME] [--baud N] [--pace]\n"
    "                  [--silent] [--silent-after N] [--vanish-after N] [--slow-ms N] [--badsum N]\n"
    "                  [--stray-at N]\n"
    "                  [--partial K] [--steady] [--stdin-control]\n"
    "  register devices (9600 baud); their options also set up the lasers in a chassis:\n"
    "    laser (default) or lxtr700, lxtr600, itla, generic   lasers\n"
    "    icr, icr40              ICR board, class 20 / 40 (photodiode bias 4159 / 3300 mV)\n"
    "                  [--board-version N (ICR board: the version register 0x9F; default 3)]\n"
    "    analog, analog-voa      analog array LXAM820 / LXAM820-VOA-15-15\n"
    "                  [--channels N (analog array: 1..24 channels; default 24)]\n"
    "                  [--cp-ms N] [--frame-gap-ms N (a pause this long drops a half frame; default 50)]\n"
    "                  [--no-frame-timeout (keep a half frame forever: after a stray byte the\n"
    "                   device stays out of step until the console realigns it; = --frame-gap-ms 0)]\n"
    "                  [--manufacturer TEXT] [--model TEXT]\n"
    "                  [--serial TEXT] [--release TEXT] [--refuse-oif REG (101..107 answers XE)]\n"
    "                  [--sweep-limit N (0xE4 takes amplitudes up to N, default 50; 250: any)]\n"
    "                  [--refuse-sweep-speed (writes to 0xE7 answer XE)]\n"
    "                  [--pending-ms N (NOP pending flags after switching the output on; default 3000)]\n"
    "                  [--refuse-enable (switching the output on answers XE)]\n"
    "                  [--calibrate-ms-per-channel N (Silk Jump calibration pace; default 300)]\n"
    "                  [--jump-table N (LXTR700: a Silk Jump table of N channels, 191.5..196 THz)]\n"
    "                  [--dl-fail STEP (that firmware download step fails: none, abort, init-write,\n"
    "                   ear, done, init-check, dlstatus, pending, silent-after:N)]\n"
    "                  [--ear-cp-every N (every Nth image word answers CP; default 97, 0 never)]\n"
    "                  [--ear-cp-ms N (how long such a word holds the laser; default 15)]\n"
    "                  [--init-check-ms N (how long the image check stays pending; default 1000)]\n"
    "  text (LXAM1xx SCPI-style, 9600 baud):\n"
    "                  [--serial TEXT] [--model TEXT] [--fwversion N] [--wavelength NM]\n"
    "  chassis-idp, chassis-dx (115200 baud):\n"
    "                  [--slots LIST (e.g. 2,3,4; default 1,2,3,4)] [--password TEXT]\n"
    "--steady stops the drift of power (and temperature) readings.\n"
    "The port is also published as a simulator's, so consoles mark it as simulated: a\n"
    "link in $LORVEX_SIM_DIR, else $XDG_RUNTIME_DIR/lorvex-sim, else /tmp/lorvex-sim-<uid>\n"
    "  [--publish-dir DIR (publish there instead)] [--no-publish]\n"
    "Prints \"PORT <path>\" and serves until SIGINT/SIGTERM/SIGHUP.\n"
    "lorvex-sim --make-ray FILE [--ray-bytes N (default 65536)] [--ray-seed N] writes a firmware\n"
    "  image the simulated lasers take as valid, and exits.\n"
    "With --stdin-control, stdin lines are commands (EOF quits):\n"
    "  any profile: silent 0|1, silent-after N (answer N more requests, then none), vanish,\n"
    "               vanish-after N, badsum N (-1 = all), slow MS, stray,\n"
    "               partial K, pace 0|1, baud N, quit\n"
    "  register devices, chassis: cp MS, set REG VALUE (a chassis sets it in every laser)\n"
    "  ICR board: pd-range CH VALUE (photodiode channel 0..8 range, 0x9A: 1 overflow,\n"
    "             256 too little light, else in range)\n"
    "  analog array: aa-power CH DBM (channel CH's input power, e.g. -3.5; the VOA acts on it)\n"
    "  lasers: pending-ms N, refuse-enable 0|1, calibrate-ms N, jump-table N, dl-fail STEP,\n"
    "          ear-cp-every N, ear-cp-ms N, init-check-ms N\n"
    "  text: truncate, set-wavelength NM, firmware-lines N,\n"
    "        report FILE (writes \"wavelength NM\" and \"firmware-lines N\" lines to FILE)\n"
    "  chassis: garbage 0|1, bigfield 0|1, logout\n";

enum class Profile { Laser, Text, ChassisIdp, ChassisDx };

// The largest image --make-ray writes.
constexpr int kMaxRayBytes = 1 << 26;

// Decimal, 0x hex or 0 octal, as C reads them; nullopt when not a whole number.
std::optional<long> parseNumber(const std::string& s) { return lorvex::numtext::parseCLong(s, 0); }

// A number past anything a setter takes stays past it, rather than wrapping into range.
int clampToInt(long n) { return static_cast<int>(std::clamp(n, -1L, 0x10000L)); }

// "2,3,4" -> {2, 3, 4}; nullopt on anything but a comma list of numbers.
std::optional<std::vector<int>> parseSlots(const std::string& s) {
  std::vector<int> slots;
  std::istringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    const auto n = parseNumber(item);
    if (!n) return std::nullopt;
    slots.push_back(static_cast<int>(*n));
  }
  return slots;
}

// What run-time commands act on; the pointers not of the running profile are null.
struct Target {
  sim::PtyServer& server;
  sim::RegisterDevice* registers = nullptr;
  sim::ScpiDevice* text = nullptr;
  sim::ChassisDevice* chassis = nullptr;

  // The register devices "cp" and "set" reach.
  std::vector<sim::RegisterDevice*> lasers() const {
    std::vector<sim::RegisterDevice*> all;
    if (registers) all.push_back(registers);
    for (int slot = 1; chassis && slot <= sim::ChassisDevice::kSlots; ++slot)
      if (sim::LaserModel* l = chassis->laser(slot)) all.push_back(l);
    return all;
  }
};

std::vector<sim::LaserModel*> lasersAmong(const std::vector<sim::RegisterDevice*>& devices) {
  std::vector<sim::LaserModel*> lasers;
  for (sim::RegisterDevice* d : devices)
    if (auto* l = dynamic_cast<sim::LaserModel*>(d)) lasers.push_back(l);
  return lasers;
}

// "dl-fail STEP"; false when STEP is unknown or no laser is served.
bool downloadFault(const std::string& step, const std::vector<sim::RegisterDevice*>& devices) {
  const auto fault = sim::parseDownloadFault(step);
  const auto lasers = lasersAmong(devices);
  if (!fault || lasers.empty()) return false;
  for (sim::LaserModel* l : lasers) l->setDownloadFault(*fault);
  return true;
}

// The commands of the laser model; false when `verb` is none of them or no laser is served.
bool laserCommand(const std::string& verb, long n, const std::vector<sim::RegisterDevice*>& devices) {
  const auto lasers = lasersAmong(devices);
  if (lasers.empty() || n < 0) return false;
  const std::chrono::milliseconds ms(n);
  if (verb == "pending-ms")
    for (sim::LaserModel* l : lasers) l->setPendingTime(ms);
  else if (verb == "refuse-enable")
    for (sim::LaserModel* l : lasers) l->setRefuseEnable(n != 0);
  else if (verb == "calibrate-ms")
    for (sim::LaserModel* l : lasers) l->setCalibratePace(ms);
  else if (verb == "jump-table" && n <= 0x3FFF)
    for (sim::LaserModel* l : lasers) l->setJumpTable(sim::spreadChannels(static_cast<int>(n)));
  else if (verb == "ear-cp-every" && n <= 0xFFFF)
    for (sim::LaserModel* l : lasers) l->setEarCpEvery(static_cast<int>(n));
  else if (verb == "ear-cp-ms")
    for (sim::LaserModel* l : lasers) l->setEarCpTime(ms);
  else if (verb == "init-check-ms")
    for (sim::LaserModel* l : lasers) l->setInitCheckTime(ms);
  else return false;
  return true;
}

// "aa-power CH DBM"; false when DBM is not a decimal number.
bool inputPower(sim::AnalogArrayModel& array, long channel, const std::string& dbm) {
  const auto v = lorvex::numtext::parseDecimal(dbm);
  if (!v) return false;
  // Far past the register's range stays past it, so the setter reports it.
  const long hundredths = std::lround(std::clamp(*v * 100, -1e6, 1e6));
  array.setInputPower(clampToInt(channel), static_cast<int>(hundredths));
  return true;
}

// "report FILE": the text device's state for a test to read. Written aside and renamed,
// so a reader never sees half of it.
bool writeReport(const std::string& file, const sim::ScpiDevice& device) {
  if (file.empty()) return false;
  const std::string aside = file + ".part";
  {
    std::ofstream out(aside, std::ios::trunc);
    out << "wavelength " << device.wavelength() << "\nfirmware-lines " << device.firmwareLines() << "\n";
    if (!out) return false;
  }
  return std::rename(aside.c_str(), file.c_str()) == 0;
}

// Applies one command line; false on "quit". Unknown input is reported, not fatal.
bool command(const std::string& line, const Target& t) {
  std::istringstream in(line);
  std::string verb, a, b;
  in >> verb >> a >> b;
  if (verb.empty()) return true;
  if (verb == "quit") return false;
  const auto n = parseNumber(a);
  const auto m = parseNumber(b);
  const auto lasers = t.lasers();
  auto* icr = dynamic_cast<sim::IcrBoardModel*>(t.registers);
  auto* array = dynamic_cast<sim::AnalogArrayModel*>(t.registers);
  sim::PtyServer& server = t.server;
  bool ok = true;
  try {
    if (verb == "vanish") server.vanish();
    else if (verb == "stray") server.injectStray();
    else if (verb == "truncate" && t.text) t.text->truncateNext();
    else if (verb == "logout" && t.chassis) t.chassis->logout();
    else if (verb == "dl-fail") ok = downloadFault(a, lasers);
    else if (verb == "report" && t.text) ok = writeReport(a, *t.text);
    else if (!n) ok = false;
    else if (verb == "silent") server.setSilent(*n != 0);
    else if (verb == "vanish-after") server.vanishAfter(static_cast<int>(*n));
    else if (verb == "silent-after") server.silentAfter(static_cast<int>(*n));
    else if (verb == "badsum") server.setBadChecksum(static_cast<int>(*n));
    else if (verb == "slow") server.setSlowMs(static_cast<int>(*n));
    else if (verb == "partial") server.setPartialReply(static_cast<int>(*n));
    else if (verb == "pace") server.setPace(*n != 0);
    else if (verb == "baud") server.setBaud(static_cast<int>(*n));
    else if (verb == "cp" && !lasers.empty())
      for (sim::RegisterDevice* l : lasers) l->setBusyTime(std::chrono::milliseconds(*n));
    else if (verb == "pd-range" && m && icr) icr->setPdRange(clampToInt(*n), clampToInt(*m));
    else if (verb == "aa-power" && array) ok = inputPower(*array, *n, b);
    else if (verb == "set" && m && !lasers.empty())
      for (sim::RegisterDevice* l : lasers) l->setRegister(static_cast<int>(*n), static_cast<int>(*m));
    else if (verb == "set-wavelength" && t.text) t.text->setWavelength(static_cast<int>(*n));
    else if (verb == "firmware-lines" && t.text) t.text->setFirmwareLines(static_cast<int>(*n));
    else if (verb == "garbage" && t.chassis) t.chassis->setGarbage(*n != 0);
    else if (verb == "bigfield" && t.chassis) t.chassis->setBigField(*n != 0);
    else ok = laserCommand(verb, *n, lasers);
  } catch (const std::exception& e) {
    std::cerr << "lorvex-sim: " << line << ": " << e.what() << '\n';
  }
  if (!ok) std::cerr << "lorvex-sim: bad command: " << line << '\n';
  return true;
}

// --make-ray: the exit code.
int writeRay(const std::string& file, std::size_t bytes, unsigned seed) {
  const std::vector<std::uint8_t> image = sim::makeRayImage(bytes, seed);
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (out) out.close();
  if (!out) {
    std::cerr << "lorvex-sim: cannot write " << file << ": " << (errno ? std::strerror(errno) : "write failed") << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Profile profile = Profile::Laser;
  sim::LaserConfig laserCfg;  // the preset; the laser options apply on top, whatever their order
  std::vector<std::function<void(sim::LaserConfig&)>> laserEdits;
  sim::ScpiConfig textCfg;
  sim::ChassisConfig chassisCfg;
  sim::ServerOptions opts;
  std::optional<int> baud;
  bool stdinControl = false;
  std::string profileName = "laser";  // as published
  bool publish = true;
  // Options given that only some profiles take, checked once the profile is known.
  std::vector<std::string> laserOnly, textOnly, chassisOnly;
  std::optional<std::string> makeRay;
  std::optional<int> rayBytes, raySeed;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto text = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "lorvex-sim: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&]() -> int {
      const std::string v = text();
      const auto n = parseNumber(v);
      if (!n) {
        std::cerr << "lorvex-sim: " << arg << ": not a number: " << v << '\n';
        std::exit(2);
      }
      return static_cast<int>(*n);
    };
    if (arg == "--profile") {
      const std::string p = text();
      profileName = p;
      if (p == "text") profile = Profile::Text;
      else if (p == "chassis-idp") profile = Profile::ChassisIdp;
      else if (p == "chassis-dx") profile = Profile::ChassisDx;
      else if (const auto preset = sim::registerPreset(p)) {
        profile = Profile::Laser;
        laserCfg = *preset;
      } else {
        std::cerr << "lorvex-sim: unknown profile: " << p << " (known:";
        for (std::string_view name : sim::registerPresetNames()) std::cerr << ' ' << name << ',';
        std::cerr << " text, chassis-idp, chassis-dx)\n";
        return 2;
      }
    } else if (arg == "--baud") baud = number();
    else if (arg == "--pace") opts.pace = true;
    else if (arg == "--model") {
      const std::string v = textCfg.model = text();
      laserEdits.push_back([v](sim::LaserConfig& c) { c.model = v; });
    } else if (arg == "--serial") {
      const std::string v = textCfg.serial = text();
      laserEdits.push_back([v](sim::LaserConfig& c) { c.serial = v; });
    } else if (arg == "--steady") {
      textCfg.powerWobble = 0;
      laserEdits.push_back([](sim::LaserConfig& c) { c.powerWobble = c.tempWobble = 0; });
    } else if (arg == "--cp-ms") {
      const std::chrono::milliseconds v(number());
      laserEdits.push_back([v](sim::LaserConfig& c) { c.busyTime = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--frame-gap-ms") {
      const std::chrono::milliseconds v(number());
      laserEdits.push_back([v](sim::LaserConfig& c) { c.frameGap = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--no-frame-timeout") {
      laserEdits.push_back([](sim::LaserConfig& c) { c.frameGap = sim::kKeepHalfFrames; });
      laserOnly.push_back(arg);
    } else if (arg == "--manufacturer") {
      const std::string v = text();
      laserEdits.push_back([v](sim::LaserConfig& c) { c.manufacturer = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--release") {
      const std::string v = text();
      laserEdits.push_back([v](sim::LaserConfig& c) { c.release = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--sweep-limit") {
      const int v = number();
      if (v < 0) {
        std::cerr << "lorvex-sim: --sweep-limit must not be negative\n";
        return 2;
      }
      laserEdits.push_back([v](sim::LaserConfig& c) { c.sweepLimit = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--refuse-sweep-speed") {
      laserEdits.push_back([](sim::LaserConfig& c) { c.refuseSweepSpeed = true; });
      laserOnly.push_back(arg);
    } else if (arg == "--pending-ms" || arg == "--calibrate-ms-per-channel" || arg == "--jump-table") {
      const int v = number();
      const int most = arg == "--jump-table" ? 0x3FFF : 3600000;
      if (v < 0 || v > most) {
        std::cerr << "lorvex-sim: " << arg << " takes 0.." << most << ", not " << v << '\n';
        return 2;
      }
      if (arg == "--pending-ms")
        laserEdits.push_back([v](sim::LaserConfig& c) { c.pendingTime = std::chrono::milliseconds(v); });
      else if (arg == "--jump-table") laserEdits.push_back([v](sim::LaserConfig& c) { c.jumpTable = v; });
      else laserEdits.push_back([v](sim::LaserConfig& c) { c.calibratePace = std::chrono::milliseconds(v); });
      laserOnly.push_back(arg);
    } else if (arg == "--dl-fail") {
      const std::string v = text();
      const auto fault = sim::parseDownloadFault(v);
      if (!fault) {
        std::cerr << "lorvex-sim: --dl-fail takes one of " << sim::kDownloadFaultNames << ", not " << v << '\n';
        return 2;
      }
      laserEdits.push_back([f = *fault](sim::LaserConfig& c) { c.downloadFault = f; });
      laserOnly.push_back(arg);
    } else if (arg == "--ear-cp-every" || arg == "--ear-cp-ms" || arg == "--init-check-ms") {
      const int v = number();
      const int most = arg == "--ear-cp-every" ? 0xFFFF : 3600000;
      if (v < 0 || v > most) {
        std::cerr << "lorvex-sim: " << arg << " takes 0.." << most << ", not " << v << '\n';
        return 2;
      }
      const std::chrono::milliseconds ms(v);
      if (arg == "--ear-cp-every") laserEdits.push_back([v](sim::LaserConfig& c) { c.earCpEvery = v; });
      else if (arg == "--ear-cp-ms") laserEdits.push_back([ms](sim::LaserConfig& c) { c.earCpTime = ms; });
      else laserEdits.push_back([ms](sim::LaserConfig& c) { c.initCheckTime = ms; });
      laserOnly.push_back(arg);
    } else if (arg == "--make-ray") makeRay = text();
    else if (arg == "--ray-bytes") {
      const int v = number();
      if (v < 1 || v > kMaxRayBytes) {
        std::cerr << "lorvex-sim: --ray-bytes takes 1.." << kMaxRayBytes << ", not " << v << '\n';
        return 2;
      }
      rayBytes = v;
    } else if (arg == "--ray-seed") {
      raySeed = number();
      if (*raySeed < 0) {
        std::cerr << "lorvex-sim: --ray-seed must not be negative\n";
        return 2;
      }
    } else if (arg == "--board-version") {
      const int v = number();
      if (v < 0 || v > 0xFFFF) {
        std::cerr << "lorvex-sim: --board-version takes 0..65535, not " << v << '\n';
        return 2;
      }
      laserEdits.push_back([v](sim::LaserConfig& c) { c.boardVersion = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--channels") {
      const int v = number();
      if (v < 1 || v > sim::analog::kMaxChannels) {
        std::cerr << "lorvex-sim: --channels takes 1.." << sim::analog::kMaxChannels << ", not " << v << '\n';
        return 2;
      }
      laserEdits.push_back([v](sim::LaserConfig& c) { c.aaChannels = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--refuse-enable") {
      laserEdits.push_back([](sim::LaserConfig& c) { c.refuseEnable = true; });
      laserOnly.push_back(arg);
    } else if (arg == "--refuse-oif") {
      const int v = number();
      if (v < sim::laser::kOifFirst || v > sim::laser::kOifLast) {
        std::cerr << "lorvex-sim: --refuse-oif takes a register of 101..107, not " << v << '\n';
        return 2;
      }
      laserEdits.push_back([v](sim::LaserConfig& c) { c.refuseOif = v; });
      laserOnly.push_back(arg);
    } else if (arg == "--fwversion") {
      textCfg.fwVersion = number();
      textOnly.push_back(arg);
    } else if (arg == "--wavelength") {
      textCfg.wavelength = number();
      textOnly.push_back(arg);
    } else if (arg == "--password") {
      chassisCfg.password = text();
      chassisOnly.push_back(arg);
    } else if (arg == "--slots") {
      const std::string v = text();
      const auto slots = parseSlots(v);
      if (!slots) {
        std::cerr << "lorvex-sim: --slots: not a list of slots: " << v << '\n';
        return 2;
      }
      chassisCfg.slots = *slots;
      chassisOnly.push_back(arg);
    } else if (arg == "--silent") opts.silent = true;
    else if (arg == "--vanish-after") opts.vanishAfter = number();
    else if (arg == "--silent-after") opts.silentAfter = number();
    else if (arg == "--slow-ms") opts.slowMs = number();
    else if (arg == "--badsum") opts.badChecksum = number();
    else if (arg == "--stray-at") opts.strayAt = number();
    else if (arg == "--partial") opts.partialBytes = number();
    else if (arg == "--stdin-control") stdinControl = true;
    else if (arg == "--no-publish") publish = false;
    else if (arg == "--publish-dir") opts.publishDir = text();
    else if (arg == "--help" || arg == "-h") {
      std::cerr << kUsage;
      return 0;
    } else {
      std::cerr << "lorvex-sim: unknown option: " << arg << '\n' << kUsage;
      return 2;
    }
  }

  if (makeRay)
    return writeRay(*makeRay, static_cast<std::size_t>(rayBytes.value_or(65536)),
                    static_cast<unsigned>(raySeed.value_or(1)));
  if (rayBytes || raySeed) {
    std::cerr << "lorvex-sim: --ray-bytes and --ray-seed go with --make-ray\n";
    return 2;
  }

  const bool isChassis = profile == Profile::ChassisIdp || profile == Profile::ChassisDx;
  // A chassis takes the laser options for the lasers in its slots.
  const std::vector<std::string>* misplaced[] = {
      profile == Profile::Text ? &laserOnly : nullptr,
      profile != Profile::Text ? &textOnly : nullptr,
      !isChassis ? &chassisOnly : nullptr,
  };
  for (const auto* list : misplaced) {
    if (list && !list->empty()) {
      std::cerr << "lorvex-sim: " << list->front() << " does not apply to this profile\n";
      return 2;
    }
  }
  opts.baud = baud.value_or(isChassis ? 115200 : 9600);
  if (!sim::isStandardBaud(opts.baud)) {
    std::cerr << "lorvex-sim: unsupported baud rate " << opts.baud << '\n';
    return 2;
  }

  // A served laser settles as a real one does; the model's own default (at once) is for tests.
  laserCfg.pendingTime = std::chrono::milliseconds(3000);
  for (const auto& edit : laserEdits) edit(laserCfg);
  if (publish) opts.publishAs = profileName;

  std::unique_ptr<sim::Device> device;
  sim::RegisterDevice* registers = nullptr;
  sim::ScpiDevice* textDevice = nullptr;
  sim::ChassisDevice* chassis = nullptr;
  try {
    switch (profile) {
      case Profile::Laser: {
        auto d = sim::makeRegisterDevice(laserCfg);
        registers = d.get();
        device = std::move(d);
        break;
      }
      case Profile::Text: {
        auto d = std::make_unique<sim::ScpiDevice>(textCfg);
        textDevice = d.get();
        device = std::move(d);
        break;
      }
      case Profile::ChassisIdp:
      case Profile::ChassisDx: {
        chassisCfg.kind = profile == Profile::ChassisIdp ? sim::ChassisKind::Idp : sim::ChassisKind::Dx;
        chassisCfg.laser = laserCfg;
        auto d = std::make_unique<sim::ChassisDevice>(chassisCfg);
        chassis = d.get();
        device = std::move(d);
        break;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "lorvex-sim: " << e.what() << '\n';
    return 2;
  }

  // Signals arrive through a descriptor; blocked before the server thread
  // starts so that thread never takes them.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  // A closed terminal ends it cleanly too, so its published link goes with it.
  sigaddset(&sigs, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  const int sigFd = signalfd(-1, &sigs, SFD_CLOEXEC);
  if (sigFd < 0) {
    std::perror("lorvex-sim: signalfd");
    return 1;
  }

  sim::PtyServer server(std::move(device), opts);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "lorvex-sim: " << e.what() << '\n';
    return 1;
  }
  // stdout names the terminal itself, as scripts and tests expect; the published link
  // is for consoles to find and mark it.
  std::printf("PORT %s\n", server.portPath().c_str());
  std::fflush(stdout);
  if (!server.publishProblem().empty())
    std::cerr << "lorvex-sim: " << server.publishProblem()
              << " (the port works, but consoles will not mark it as simulated)\n";

  const Target target{server, registers, textDevice, chassis};
  std::string pending;  // stdin bytes not yet ending in a newline
  bool running = true;
  while (running) {
    pollfd fds[2] = {{sigFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int count = stdinControl ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[512];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;  // the controlling test went away
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; running && (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        running = command(line, target);
      }
    }
  }
  server.stop();
  return 0;
}
