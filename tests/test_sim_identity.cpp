// The simulator's register-device presets as the console meets them: identity
// strings, the registers each family answers, the Silk Sweep probe, the OIF
// block, detail selectors and the ICR / analog array measurements.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalogArrayModel.h"
#include "IcrBoardModel.h"
#include "LaserModel.h"
#include "Presets.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "link/Frame.h"
#include "link/ITLAConstants.h"

namespace {

using namespace std::chrono_literals;
using lorvex::DEBUG_IcrPdVoltage;
using lorvex::REG_AaPower;
using lorvex::REG_Analogout;
using lorvex::REG_Channel;
using lorvex::REG_ChannelH;
using lorvex::REG_Currents;
using lorvex::REG_Debug;
using lorvex::REG_Fcf1;
using lorvex::REG_Fcf2;
using lorvex::REG_Ftf;
using lorvex::REG_Ftfr;
using lorvex::REG_Grid;
using lorvex::REG_IcrPdCurrent;
using lorvex::REG_IcrPeak;
using lorvex::REG_IcrTiaCurrent;
using lorvex::REG_IcrVersion;
using lorvex::REG_Lfh2;
using lorvex::REG_Lfl1;
using lorvex::REG_Lgrid2;
using lorvex::REG_Mfgr;
using lorvex::REG_Model;
using lorvex::REG_Oop;
using lorvex::REG_Opsh;
using lorvex::REG_Opsl;
using lorvex::REG_Power;
using lorvex::REG_Release;
using lorvex::REG_Serial;
using lorvex::REG_Silkmeasure;
using lorvex::REG_Ssweepamp;
using lorvex::REG_Ssweepspeed;
using lorvex::REG_Temps;
using sim::Frame;
using sim::RegisterDevice;
using sim::TimePoint;

constexpr int OK = sim::kStatusOk, XE = sim::kStatusXE, AEA = sim::kStatusAEA;
// A fixed instant for handle(), so replies here do not depend on the wall clock. The measurement
// test alone passes real times, because it wants drift.
const TimePoint t0{};

// The mask keeps a request's data to its two bytes: -1 goes out as 0xFFFF, and 0x10000 as 0.
Frame rd(int reg, int data = 0) { return lorvex::buildRequest(reg, data & 0xFFFF, false); }
Frame wr(int reg, int data) { return lorvex::buildRequest(reg, data & 0xFFFF, true); }
// High byte first and unsigned: bytes FE 0C give 65036. A caller expecting a signed reading has to
// narrow it to int16_t itself, which turns 65036 into -500.
int dataOf(const Frame& f) { return f[2] << 8 | f[3]; }
// The status is the low two bits of the first byte; the mask drops whatever else that byte
// carries.
int statusOf(const Frame& f) { return f[0] & 3; }

// Returns a copy that a test can go on adjusting before it builds a device. With both wobbles at
// zero the readings can be compared exactly, such as 1350 for the output power.
sim::LaserConfig steadyPreset(const std::string& name) {
  const auto cfg = sim::registerPreset(name);
  // A mistyped name fails the test with that name in the message; dereferencing the empty optional
  // below would be undefined behaviour.
  if (!cfg) throw std::invalid_argument("no preset " + name);
  sim::LaserConfig c = *cfg;
  c.powerWobble = c.tempWobble = 0;
  return c;
}

// The caller owns the device and sees only the base interface; the factory picks the concrete
// class from the configuration.
std::unique_ptr<RegisterDevice> device(const std::string& preset) {
  return sim::makeRegisterDevice(steadyPreset(preset));
}

// An AEA answer fetched as the console does (its announced length, pad dropped).
std::optional<std::string> fetchAea(RegisterDevice& d, int reg) {
  // The first reply carries no text, only the AEA status and, as its data, the length in bytes.
  const Frame first = d.handle(rd(reg), t0);
  if (statusOf(first) != AEA) return std::nullopt;
  const auto len = static_cast<std::size_t>(dataOf(first));
  std::string s;
  // Text arrives two characters per read. The seven of "LXTR700" take four reads and leave an
  // eighth byte, which the resize cuts off. A length of zero reads nothing and gives an empty
  // string.
  while (s.size() < len) {
    const Frame f = d.handle(rd(sim::kAeaRegister), t0);
    // A refusal halfway gives nullopt rather than a shortened string, so it cannot pass for a
    // complete answer.
    if (statusOf(f) != OK) return std::nullopt;
    s.push_back(static_cast<char>(f[2]));
    s.push_back(static_cast<char>(f[3]));
  }
  s.resize(len);
  return s;
}

// ---------------------------------------------------------------- identity

TEST(SimPresets, IdentifyThemselvesAndAnswerTheirFamilysRegisters) {
  using namespace std::string_literals;
  // The s suffix is needed: this text starts with a zero byte, and building a string from a plain
  // char pointer would stop there and come out empty. Each pair of bytes is one word, high byte
  // first: 0x00FA is 250 tenths of a mA, 0x05DC is 1500.
  const std::string currents = "\x00\xFA\x05\xDC"s;  // TEC 25.0 mA, gain 150.0 mA
  // Hundredths of a degree: 0x0DAC is 3500 and 0x09C4 is 2500.
  const std::string temps = "\x0D\xAC\x09\xC4"s;     // laser 35.00 C, ambient 25.00 C
  struct Probe {
    int reg, data, status;
    // dataOf never returns a negative number, so -1 cannot be mistaken for an expected value.
    int value = -1;  // -1: any
  };
  const std::vector<Probe> sweep = {
      {REG_Silkmeasure, 0, OK, 0}, {REG_Ssweepamp, 0, OK, 10}, {REG_Ssweepspeed, 0, OK, 500}};
  const std::vector<Probe> noSweep = {
      {REG_Silkmeasure, 0, XE}, {REG_Analogout, 0, XE}, {REG_Ssweepamp, 0, XE}, {REG_Ssweepspeed, 0, XE}};
  const std::vector<Probe> ranges = {{REG_Opsl, 0, OK, 700},
                                     {REG_Opsh, 0, OK, 1800},
                                     {REG_Lfl1, 0, OK, 191},
                                     {REG_Lfh2, 0, OK, 2500},
                                     {REG_Ftfr, 0, OK, 6000}};
  struct Case {
    const char* preset;
    const char* maker;
    const char* model;
    const char* serial;
    bool ts;     // the release text has a TS field
    bool laser;  // current and temperature words, output power
    // Groups rather than one flat list, so that rows can share sweep, noSweep and ranges and add
    // their own few probes.
    std::vector<std::vector<Probe>> probes;
  } cases[] = {
      {"laser", "Lorvex", "LXTR700", "LX70000123", true, true, {sweep, ranges, {{REG_Debug, 0x2100, OK}}}},
      {"lxtr700", "Lorvex", "LXTR700", "LX70000123", true, true, {sweep, ranges}},
      {"lxtr600", "Lorvex", "LXTR600", "KTVM00012345", false, true, {noSweep, ranges, {{REG_Debug, 0x2800, OK}}}},
      {"itla", "Lorvex Photonics", "ITLA-C", "KTVN00054321", false, true, {sweep, ranges}},
      {"generic", "Acme Lasers", "TL-1", "AC123", false, true, {noSweep, ranges}},
      {"icr",
       "Lorvex",
       "LXRB0712",
       "RB0700042",
       false,
       false,
       {noSweep,
        {{REG_IcrVersion, 0, OK, 3},
         {REG_Debug, DEBUG_IcrPdVoltage, OK, 4159},
         {REG_Opsl, 0, XE},
         {REG_Opsh, 0, XE},
         {REG_Lfl1, 0, XE},
         {REG_Lfh2, 0, XE},
         {REG_Ftfr, 0, XE},
         {REG_AaPower, 0, XE}}}},
      {"icr40",
       "Lorvex",
       "LXRB0712",
       "RB0700042",
       false,
       false,
       {{{REG_IcrVersion, 0, OK, 3}, {REG_Debug, DEBUG_IcrPdVoltage, OK, 3300}}}},
      {"analog",
       "Lorvex",
       "LXAM820",
       "AM8200007",
       false,
       false,
       {noSweep,
        ranges,
        {{REG_AaPower, 0, OK},
         {REG_IcrVersion, 0, XE},
         {REG_IcrPdCurrent, 0, XE},
         {REG_Debug, DEBUG_IcrPdVoltage, XE}}}},
      {"analog-voa", "Lorvex", "LXAM820-VOA-15-15", "AM8200007", false, false, {ranges, {{REG_AaPower, 23, OK}}}},
  };
  // What every preset answers: set-points (fine tuning -500 MHz) and the OIF block.
  const std::vector<Probe> common = {{REG_Channel, 0, OK, 1},  {REG_Power, 0, OK, 1350}, {REG_Grid, 0, OK, 500},
                                     {REG_Fcf1, 0, OK, 193},   {REG_Fcf2, 0, OK, 1000},  {REG_Ftf, 0, OK, 65036},
                                     {REG_ChannelH, 0, OK, 0}, {REG_Lgrid2, 0, OK, 0}};

  // A new device for each preset, so nothing carries over from one row to the next. In the common
  // group, 65036 is the unsigned form of -500.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const auto d = device(c.preset);
    // An empty optional never equals a string, so a register that refuses or breaks off its answer
    // fails these comparisons too.
    EXPECT_EQ(fetchAea(*d, REG_Mfgr), c.maker);
    EXPECT_EQ(fetchAea(*d, REG_Model), c.model);
    EXPECT_EQ(fetchAea(*d, REG_Serial), c.serial);
    const auto release = fetchAea(*d, REG_Release);
    // ASSERT rather than EXPECT, because the lines below dereference release.
    ASSERT_TRUE(release);
    // rfind limited to position 0 is a starts-with test: it returns 0 or npos and does not search
    // the rest of the text.
    EXPECT_EQ(release->rfind("PV ", 0), 0u) << *release;
    EXPECT_EQ(release->find(":TS ") != std::string::npos, c.ts) << *release;
    if (c.laser) {
      EXPECT_EQ(fetchAea(*d, REG_Currents), currents);
      EXPECT_EQ(fetchAea(*d, REG_Temps), temps);
      // Compares the whole frame, so the status and register bytes must match as well as the 1350.
      EXPECT_EQ(d->handle(rd(REG_Oop), t0), lorvex::buildReply(OK, REG_Oop, 1350));
    } else {
      EXPECT_EQ(statusOf(d->handle(rd(REG_Currents), t0)), XE);
      EXPECT_EQ(statusOf(d->handle(rd(REG_Oop), t0)), XE);
    }
    // The row is const, so the common probes are appended to a copy of its groups.
    auto all = c.probes;
    all.push_back(common);
    for (const auto& group : all) {
      for (const Probe& p : group) {
        const Frame f = d->handle(rd(p.reg, p.data), t0);
        EXPECT_EQ(statusOf(f), p.status) << std::hex << p.reg << " data " << p.data;
        if (p.value >= 0) {
          EXPECT_EQ(dataOf(f), p.value) << std::hex << p.reg << " data " << p.data;
        }
      }
    }
  }

  // The family picks the class; unknown names have no preset.
  EXPECT_NE(dynamic_cast<sim::IcrBoardModel*>(device("icr40").get()), nullptr);
  // The temporary device lives until the end of the full expression, so the pointer from get() is
  // still valid while it is cast and compared.
  EXPECT_NE(dynamic_cast<sim::AnalogArrayModel*>(device("analog-voa").get()), nullptr);
  EXPECT_NE(dynamic_cast<sim::LaserModel*>(device("generic").get()), nullptr);
  EXPECT_FALSE(sim::registerPreset("chassis-dx"));
  // Keeps the list of names and the lookup in step: a listed name that has no preset fails here.
  for (std::string_view name : sim::registerPresetNames()) EXPECT_TRUE(sim::registerPreset(name)) << name;
}

// ---------------------------------------------------------------- Silk Sweep probe

struct SweepProbe {
  bool speedTaken = false;
  int highest = 0;  // the last amplitude accepted
  bool restored = false;
};

// The console's probe: raise the speed, step the amplitude until refused (or
// 250), then write back what it read first.
SweepProbe probeSweep(RegisterDevice& d) {
  SweepProbe r;
  // Both originals have to be read before the first write, or there would be nothing to restore.
  const int speed = dataOf(d.handle(rd(REG_Ssweepspeed), t0));
  const int amplitude = dataOf(d.handle(rd(REG_Ssweepamp), t0));
  r.speedTaken = statusOf(d.handle(wr(REG_Ssweepspeed, 1000), t0)) == OK;
  while (r.highest < 250 && statusOf(d.handle(wr(REG_Ssweepamp, r.highest + 1), t0)) == OK) ++r.highest;
  // The loop above leaves highest at the last accepted step: with a limit of 50, 50 is taken and
  // 51 refused. At 250 the first condition ends it before 251 is ever sent.
  d.handle(wr(REG_Ssweepamp, amplitude), t0);
  d.handle(wr(REG_Ssweepspeed, speed), t0);
  // Judged by reading back, not by the status of the writes. A device that refuses speed writes
  // therefore still counts as restored, since its speed never moved.
  r.restored =
      dataOf(d.handle(rd(REG_Ssweepamp), t0)) == amplitude && dataOf(d.handle(rd(REG_Ssweepspeed), t0)) == speed;
  return r;
}

TEST(SimPresets, SweepAmplitudeStopsAtTheLimit) {
  struct Case {
    const char* preset;
    int limit;  // -1: the default
    bool refuseSpeed;
    int highest;
    // The rows expect 1000 to be taken once the limit is 250 or more, although the probe itself
    // stops at 250; with the default, where the probe stops at 50, 1000 is refused.
    bool anyAmplitude;  // 1000 is taken too
  } cases[] = {
      {"lxtr700", -1, false, 50, false}, {"lxtr700", 250, false, 250, true}, {"lxtr700", 1000, false, 250, true},
      {"lxtr700", 0, false, 0, false},   {"itla", 5, true, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " limit " + std::to_string(c.limit));
    sim::LaserConfig cfg = steadyPreset(c.preset);
    // A limit of 0 is a real setting that refuses even amplitude 1, so the marker for "leave the
    // preset's own" has to be negative.
    if (c.limit >= 0) cfg.sweepLimit = c.limit;
    cfg.refuseSweepSpeed = c.refuseSpeed;
    sim::LaserModel m(cfg);
    const SweepProbe r = probeSweep(m);
    EXPECT_EQ(r.speedTaken, !c.refuseSpeed);
    EXPECT_EQ(r.highest, c.highest);
    EXPECT_TRUE(r.restored);
    // An accepted 1000 stays in the register, which does not matter because the model is rebuilt
    // for every case.
    EXPECT_EQ(statusOf(m.handle(wr(REG_Ssweepamp, 1000), t0)) == OK, c.anyAmplitude);
    // The rest of the probe: SilkMeasurement and AnalogOut.
    EXPECT_EQ(statusOf(m.handle(rd(REG_Silkmeasure), t0)), OK);
    EXPECT_EQ(m.handle(wr(REG_Analogout, 0), t0), lorvex::buildReply(OK, REG_Analogout, 0));
  }
}

// ---------------------------------------------------------------- OIF block

TEST(SimPresets, RefusedOifRegisterAloneAnswersXE) {
  for (const char* preset : {"lxtr700", "generic", "icr", "analog"}) {
    for (int refused : {0, 101, 104, 107}) {
      sim::LaserConfig cfg = steadyPreset(preset);
      // Here 0 only means "refuse none": the preset's own setting stays, and since no register in
      // the loop below is numbered 0, all of them are expected to answer OK.
      if (refused) cfg.refuseOif = refused;
      const auto d = sim::makeRegisterDevice(cfg);
      for (int r = REG_ChannelH; r <= REG_Lgrid2; ++r)
        EXPECT_EQ(statusOf(d->handle(rd(r), t0)), r == refused ? XE : OK)
            << preset << " refusing " << refused << ": " << r;
    }
  }
  sim::LaserConfig bad = steadyPreset("lxtr700");
  bad.refuseOif = 100;
  // A bad number is rejected when the model is built, not at the first read. The braces matter:
  // with parentheses the statement would declare a new variable called bad instead of building a
  // model from this one.
  EXPECT_THROW(sim::LaserModel{bad}, std::out_of_range);
}

// ---------------------------------------------------------------- selected reads

TEST(SimPresets, DetailSelectorsAnswerPerFamily) {
  struct Case {
    const char* preset;
    std::vector<int> known, unknown;
  } cases[] = {
      {"lxtr700", {0x2100, 0x2101, 0x2002, 0x3001, 0x3002, 0x3004, 0x5000}, {0x2800, 0x3000, DEBUG_IcrPdVoltage, 0}},
      {"lxtr600", {0x2800, 0x2801, 0x2003, 0x3000, 0x3001, 0x3002, 0x5000}, {0x2100, 0x3004, DEBUG_IcrPdVoltage, 0}},
      {"itla", {0x2800, 0x2801, 0x2003, 0x3000, 0x3001, 0x3002, 0x5000}, {0x2100, 0x2002}},
      {"generic", {0x2800, 0x2801, 0x2003, 0x3000, 0x3001, 0x3002, 0x5000}, {0x2101, 0xFFFF}},
      {"icr", {DEBUG_IcrPdVoltage}, {0x2100, 0x2800, 0x5000, 0xB407, 0}},
  };
  for (const Case& c : cases) {
    const auto d = device(c.preset);
    // A set drops duplicates, so its size shows whether the selector was really used: if two of
    // the seven lxtr700 selectors gave the same value, only six would remain.
    std::set<int> values;
    for (int s : c.known) {
      const Frame f = d->handle(rd(REG_Debug, s), t0);
      EXPECT_EQ(statusOf(f), OK) << c.preset << std::hex << " selector " << s;
      values.insert(dataOf(f));
    }
    EXPECT_EQ(values.size(), c.known.size()) << c.preset << ": a value per selector";
    for (int s : c.unknown)
      EXPECT_EQ(statusOf(d->handle(rd(REG_Debug, s), t0)), XE) << c.preset << std::hex << " selector " << s;
    // The selector is one that was just read successfully, so the XE here comes from writing and
    // not from an unknown selector.
    EXPECT_EQ(statusOf(d->handle(wr(REG_Debug, c.known[0]), t0)), XE) << c.preset;
  }

  // The ICR bias is the register's stored value: "set 0xFD 3300" makes a class 40 board.
  const auto icr = device("icr");
  // setRegister changes the stored value directly, where a write request to this register has just
  // been shown to answer XE. Reading it back still needs the bias selector in the data.
  icr->setRegister(REG_Debug, 3300);
  EXPECT_EQ(dataOf(icr->handle(rd(REG_Debug, DEBUG_IcrPdVoltage), t0)), 3300);
}

TEST(SimPresets, MeasurementChannelsAnswerInRange) {
  struct Case {
    const char* preset;
    int reg;
    int channels;
    // With a shift of 12, channel 8 is sent as 0x8000; with 0 the channel number is the data
    // itself.
    int shift;   // the channel's place in the data
    int lo, hi;  // plausible readings (signed)
  } cases[] = {
      {"icr", REG_IcrPdCurrent, 9, 12, 100, 2000},    // photodiode uA
      {"icr", REG_IcrPeak, 4, 12, 50, 1000},          // peak mV
      {"icr", REG_IcrTiaCurrent, 4, 0, 1000, 10000},  // TIA 0.01 mA
      {"analog", REG_AaPower, 24, 0, -1000, 0},       // 0.01 dBm, around -5 dBm
      {"analog-voa", REG_AaPower, 24, 0, -1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " reg " + std::to_string(c.reg));
    // Steady and drifting alike stay in range; steady ones differ per channel.
    for (bool steady : {true, false}) {
      // Starts from the plain preset rather than steadyPreset, which would take away the wobble
      // that the second pass needs.
      sim::LaserConfig cfg = *sim::registerPreset(c.preset);
      if (steady) cfg.powerWobble = 0;
      const auto d = sim::makeRegisterDevice(cfg);
      std::set<int> values;
      for (int ch = 0; ch < c.channels; ++ch) {
        // Each channel is read 700 ms later than the one before, so the drifting pass samples
        // different moments: channel 23 is read about 16 seconds after channel 0.
        const Frame f = d->handle(rd(c.reg, ch << c.shift), sim::Clock::now() + ch * 700ms);
        ASSERT_EQ(statusOf(f), OK) << "channel " << ch;
        // A negative lower bound marks a signed reading. Without the cast, -500 would arrive as
        // 65036 and fail the upper bound of 0.
        const int v = c.lo < 0 ? static_cast<std::int16_t>(dataOf(f)) : dataOf(f);
        EXPECT_GE(v, c.lo) << "channel " << ch;
        EXPECT_LE(v, c.hi) << "channel " << ch;
        values.insert(v);
      }
      if (steady) {
        // Catches a device that ignores the channel and gives the same reading for all. Drifting
        // values may coincide by chance, so this is checked on the steady pass only.
        EXPECT_EQ(values.size(), static_cast<std::size_t>(c.channels));
      }
      EXPECT_EQ(statusOf(d->handle(rd(c.reg, c.channels << c.shift), t0)), XE) << "one past the channels";
      // Only a shifted channel leaves low bits that must be zero; with a shift of 0, data 1 is
      // simply channel 1.
      if (c.shift) {
        EXPECT_EQ(statusOf(d->handle(rd(c.reg, 1), t0)), XE) << "low bits set";
      }
      EXPECT_EQ(statusOf(d->handle(rd(c.reg, 0xFFFF), t0)), XE);
    }
  }
}

// ---------------------------------------------------------------- executable

#ifdef LORVEX_SIM_EXE
// A raw 9600-baud port on the simulator's pty; one request, one reply.
class Port {
 public:
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  explicit Port(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    // Frames are binary, so the terminal must be raw: its usual processing could echo bytes or
    // translate one such as 0x0D, which starts the temperature answer. The current settings are
    // read first and then modified.
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The reply frame; all zero when none came within a generous while.
  Frame transact(const Frame& request) {
    Frame got{};
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return got;
    std::size_t have = 0;
    // A reply may arrive in pieces, so reading goes on until the frame is full. Asking only for
    // the missing bytes leaves anything beyond them for the next call.
    while (have < got.size()) {
      pollfd p{fd_, POLLIN, 0};
      // The five seconds apply to each wait, not to the whole reply. Returning a new Frame
      // discards any bytes that had already arrived.
      if (::poll(&p, 1, 5000) <= 0) return Frame{};
      const ssize_t n = ::read(fd_, got.data() + have, got.size() - have);
      if (n <= 0) return Frame{};
      have += static_cast<std::size_t>(n);
    }
    return got;
  }
  // The same exchange as fetchAea, but over the wire, with a marker text in place of nullopt.
  // Every frame adds two characters whatever its status, so the loop always ends: "KTVN99" takes
  // three.
  std::string aea(int reg) {
    const Frame first = transact(rd(reg));
    if (statusOf(first) != AEA) return "<no AEA>";
    std::string s;
    while (s.size() < static_cast<std::size_t>(dataOf(first))) {
      const Frame f = transact(rd(sim::kAeaRegister));
      s.push_back(static_cast<char>(f[2]));
      s.push_back(static_cast<char>(f[3]));
    }
    s.resize(static_cast<std::size_t>(dataOf(first)));
    return s;
  }

 private:
  int fd_;
};

TEST(SimPresets, ExecutableAppliesOptionsOnTopOfThePreset) {
  // The override comes before --profile and still wins.
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--serial", "KTVN99", "--profile", "itla", "--steady", "--refuse-oif", "103",
                                       "--sweep-limit", "3", "--refuse-sweep-speed"});
  Port port(sim.port());
  EXPECT_EQ(port.aea(REG_Serial), "KTVN99");
  // The maker still comes from the itla preset, so the serial option replaced that one field only.
  EXPECT_EQ(port.aea(REG_Mfgr), "Lorvex Photonics");
  EXPECT_EQ(statusOf(port.transact(rd(103))), XE);
  // The neighbour of the refused register shows that the option affects 103 and not the whole
  // block.
  EXPECT_EQ(statusOf(port.transact(rd(104))), OK);
  EXPECT_EQ(statusOf(port.transact(wr(REG_Ssweepspeed, 1000))), XE);
  // The limit is inclusive: with 3, an amplitude of 3 is taken and 4 refused.
  EXPECT_EQ(statusOf(port.transact(wr(REG_Ssweepamp, 3))), OK);
  EXPECT_EQ(statusOf(port.transact(wr(REG_Ssweepamp, 4))), XE);
  sim.stop();

  sim::SimProcess icr(LORVEX_SIM_EXE, {"--profile", "icr40"});
  Port icrPort(icr.port());
  // Started without --steady, yet the bias is compared exactly: it is a stored value, not a
  // drifting reading.
  EXPECT_EQ(dataOf(icrPort.transact(rd(REG_Debug, DEBUG_IcrPdVoltage))), 3300);
  icr.stop();

  using lorvex::testing::runCommand;
  const std::string exe = LORVEX_SIM_EXE;
  // 100 and 108 lie just outside the accepted OIF registers. The other rows are a negative limit,
  // a sweep option on a profile that does not take it, and an unknown profile name; each must end
  // with exit code 2.
  for (const char* bad : {"--refuse-oif 100", "--refuse-oif 108", "--sweep-limit -1", "--profile text --sweep-limit 5",
                          "--profile icr41"})
    // Were one taken, EOF on stdin ends the simulator rather than the test hanging.
    EXPECT_EQ(runCommand(exe + " --stdin-control " + bad + " </dev/null").exitCode, 2) << bad;
}
#endif

}  // namespace
