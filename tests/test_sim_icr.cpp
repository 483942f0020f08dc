// The simulated ICR board as the ICR tab meets it: the per-lane gain and output
// adjust registers, the setting registers, which channels a class 40 board answers,
// photodiode range values, and lorvex-sim's ICR option and command.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IcrBoardModel.h"
#include "Presets.h"
#include "PtyPort.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "WaitUntil.h"
#include "link/Frame.h"
#include "link/ITLAConstants.h"

namespace {

using lorvex::DEBUG_IcrPdVoltage;
using lorvex::REG_Debug;
using lorvex::REG_IcrAgc;
using lorvex::REG_IcrGain;
using lorvex::REG_IcrOutAdj;
using lorvex::REG_IcrPdCurrent;
using lorvex::REG_IcrPdRange;
using lorvex::REG_IcrPeak;
using lorvex::REG_IcrPeaking;
using lorvex::REG_IcrShutdown;
using lorvex::REG_IcrTiaCurrent;
using lorvex::REG_IcrTiaEnable;
using lorvex::REG_IcrVersion;
using lorvex::REG_IcrVoa;
using sim::Frame;

constexpr int OK = sim::kStatusOk, XE = sim::kStatusXE;
constexpr int kLane = lorvex::ICR_CHANNEL_STEP;  // lane / channel n goes in the data as n x this
const sim::TimePoint t0{};

Frame rd(int reg, int data = 0) { return lorvex::buildRequest(reg, data & 0xFFFF, false); }
Frame wr(int reg, int data) { return lorvex::buildRequest(reg, data & 0xFFFF, true); }

std::unique_ptr<sim::IcrBoardModel> board(const char* preset, int version = 3) {
  sim::LaserConfig cfg = *sim::registerPreset(preset);
  cfg.powerWobble = cfg.tempWobble = 0;
  cfg.boardVersion = version;
  return std::make_unique<sim::IcrBoardModel>(cfg);
}

// A read's value; nullopt when the board answers anything but OK.
std::optional<int> read(sim::RegisterDevice& d, int reg, int data = 0) {
  const Frame f = d.handle(rd(reg, data), t0);
  if ((f[0] & 3) != OK) return std::nullopt;
  return f[2] << 8 | f[3];
}

// A write's status; an OK reply must echo the data.
int write(sim::RegisterDevice& d, int reg, int data) {
  const Frame f = d.handle(wr(reg, data), t0);
  if ((f[0] & 3) == OK) {
    EXPECT_EQ(f[2] << 8 | f[3], data) << "echo of a write to " << reg;
  }
  return f[0] & 3;
}

std::vector<std::optional<int>> lanesOf(sim::RegisterDevice& d, int reg) {
  std::vector<std::optional<int>> v;
  for (int lane = 0; lane < 4; ++lane) v.push_back(read(d, reg, lane * kLane));
  return v;
}

std::vector<std::optional<int>> all(int v) { return {v, v, v, v}; }

// ---------------------------------------------------------------- settings

TEST(SimIcrBoard, LaneRegistersKeepOneValuePerLane) {
  struct Case {
    int reg, other;
    int powerUp, otherPowerUp;
  } cases[] = {
      {REG_IcrGain, REG_IcrOutAdj, 128, 100},
      {REG_IcrOutAdj, REG_IcrGain, 100, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("register " + std::to_string(c.reg));
    const auto d = board("icr");
    // The extremes of the twelve bits, and values whose low bits look like a lane.
    const int v[4] = {0, 4095, 0x123, 0x800};
    for (int lane : {2, 0, 3, 1}) EXPECT_EQ(write(*d, c.reg, lane * kLane + v[lane]), OK) << "lane " << lane;
    const std::vector<std::optional<int>> written = {v[0], v[1], v[2], v[3]};
    EXPECT_EQ(lanesOf(*d, c.reg), written);
    EXPECT_EQ(lanesOf(*d, c.other), all(c.otherPowerUp)) << "the other lane register is untouched";

    // Lanes past 3 and reads with low bits set answer XE and change nothing.
    for (int data : {4 * kLane + 7, 0xF000 | 0xFFF}) EXPECT_EQ(write(*d, c.reg, data), XE) << data;
    for (int data : {4 * kLane, 0x0001, kLane + 0x800, 0xFFFF}) EXPECT_EQ(read(*d, c.reg, data), std::nullopt) << data;
    EXPECT_EQ(lanesOf(*d, c.reg), written);

    // "set REG VALUE" (setRegister) reaches a lane the way a write does.
    d->setRegister(c.reg, 3 * kLane + 77);
    EXPECT_EQ(read(*d, c.reg, 3 * kLane), 77);
    EXPECT_EQ(read(*d, c.reg, 0), v[0]);
    EXPECT_EQ(lanesOf(*sim::makeRegisterDevice(*sim::registerPreset("icr40")), c.reg), all(c.powerUp))
        << "power-up on class 40";
  }
}

TEST(SimIcrBoard, PowerUpSettingsPerClassAndVersion) {
  struct Case {
    const char* preset;
    int version;
    int tiaEnable;
  } cases[] = {
      {"icr", 3, 0x0F},
      {"icr40", 3, 0x05},  // only the XI and YI TIAs exist
      {"icr", 2, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " version " + std::to_string(c.version));
    const auto d = board(c.preset, c.version);
    EXPECT_EQ(read(*d, REG_IcrVersion), c.version);
    EXPECT_EQ(read(*d, REG_IcrTiaEnable), c.tiaEnable);
    EXPECT_EQ(read(*d, REG_IcrAgc), 0);
    EXPECT_EQ(read(*d, REG_IcrVoa), 150);
    EXPECT_EQ(read(*d, REG_IcrShutdown), 3);
    // A version 2 board has no peaking row on the tab, but still answers the register.
    EXPECT_EQ(read(*d, REG_IcrPeaking), 0);
  }
}

TEST(SimIcrBoard, SettingRegistersTakeTheirBitsAndReadBack) {
  struct Case {
    int reg;
    int highest;  // the largest value taken; one more answers XE
  } cases[] = {
      {REG_IcrTiaEnable, 0x0F}, {REG_IcrAgc, 0x03},   {REG_IcrShutdown, 0x03},
      {REG_IcrPeaking, 0x03},   {REG_IcrVoa, 0xFFFF},  // any 16-bit value
  };
  for (const char* preset : {"icr", "icr40"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(preset) + " register " + std::to_string(c.reg));
      const auto d = board(preset, 2);
      for (int v : {c.highest, 0, 1, c.highest}) {
        EXPECT_EQ(write(*d, c.reg, v), OK) << v;
        EXPECT_EQ(read(*d, c.reg), v);
      }
      if (c.highest < 0xFFFF) {
        EXPECT_EQ(write(*d, c.reg, c.highest + 1), XE);
        EXPECT_EQ(read(*d, c.reg), c.highest) << "a refused write changes nothing";
      }
    }
  }
  // The VOA takes hundredths as written: 114 (1.15 V truncated) reads 114.
  const auto d = board("icr");
  EXPECT_EQ(write(*d, REG_IcrVoa, 114), OK);
  EXPECT_EQ(read(*d, REG_IcrVoa), 114);
}

// ---------------------------------------------------------------- readings

TEST(SimIcrBoard, Class40AnswersItsChannelsAndLanesOnly) {
  const std::vector<bool> everyChannel(9, true), class40Channels = {1, 0, 1, 0, 0, 1, 0, 1, 1};
  const std::vector<bool> everyLane(4, true), class40Lanes = {1, 0, 1, 0};
  struct Case {
    const char* what;
    std::unique_ptr<sim::IcrBoardModel> board;
    bool class40;
  };
  std::vector<Case> cases;
  cases.push_back({"icr", board("icr"), false});
  cases.push_back({"icr40", board("icr40"), true});
  // The class follows the bias as it reads now, so "set 0xFD" switches it either way.
  cases.push_back({"icr, bias set to 3300", board("icr"), true});
  cases.back().board->setRegister(REG_Debug, 3300);
  cases.push_back({"icr40, bias set to 4159", board("icr40"), false});
  cases.back().board->setRegister(REG_Debug, 4159);

  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::IcrBoardModel& d = *c.board;
    EXPECT_EQ(d.class40(), c.class40);
    EXPECT_EQ(read(d, REG_Debug, DEBUG_IcrPdVoltage), c.class40 ? 3300 : 4159);
    const std::vector<bool>& channels = c.class40 ? class40Channels : everyChannel;
    for (int ch = 0; ch < 9; ++ch) {
      for (int reg : {REG_IcrPdCurrent, REG_IcrPdRange})
        EXPECT_EQ(read(d, reg, ch * kLane).has_value(), channels[static_cast<std::size_t>(ch)])
            << "register " << reg << " channel " << ch;
    }
    const std::vector<bool>& lanes = c.class40 ? class40Lanes : everyLane;
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(read(d, REG_IcrTiaCurrent, lane).has_value(), lanes[static_cast<std::size_t>(lane)]) << lane;
      EXPECT_TRUE(read(d, REG_IcrPeak, lane * kLane).has_value()) << "every board has four peak detectors";
    }
    for (int data : {9 * kLane, 0x0001, 0xFFFF}) {
      EXPECT_EQ(read(d, REG_IcrPdRange, data), std::nullopt) << data;
    }
    EXPECT_EQ(read(d, REG_IcrTiaCurrent, kLane), std::nullopt) << "TIA lanes are not shifted";
  }
}

TEST(SimIcrBoard, RangeValuesFollowTheSetterPerChannel) {
  const auto d = board("icr");
  for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(read(*d, REG_IcrPdRange, ch * kLane), 100) << "in range at power-up";

  // Overflow, too little light, back in range: each on one channel, the others untouched.
  for (int v : {1, 256, 5}) {
    d->setPdRange(8, v);
    EXPECT_EQ(read(*d, REG_IcrPdRange, 8 * kLane), v);
    EXPECT_EQ(d->pdRange(8), v);
    EXPECT_EQ(read(*d, REG_IcrPdRange, 7 * kLane), 100);
  }
  d->setPdRange(0, 256);
  EXPECT_EQ(read(*d, REG_IcrPdRange, 0), 256);
  EXPECT_EQ(read(*d, REG_IcrPdRange, 8 * kLane), 5);

  struct Bad {
    int channel, value;
  } bad[] = {{-1, 1}, {9, 1}, {0, -1}, {0, 65536}};
  for (const Bad& b : bad) {
    EXPECT_THROW(d->setPdRange(b.channel, b.value), std::out_of_range) << b.channel << " " << b.value;
  }
  EXPECT_EQ(read(*d, REG_IcrPdRange, 0), 256);

  // A channel a class 40 board does not read keeps its value for when the bias changes back.
  const auto d40 = board("icr40");
  d40->setPdRange(1, 1);
  EXPECT_EQ(read(*d40, REG_IcrPdRange, kLane), std::nullopt);
  d40->setRegister(REG_Debug, 4159);
  EXPECT_EQ(read(*d40, REG_IcrPdRange, kLane), 1);
}

TEST(SimIcrBoard, DisabledTiaDrawsNoCurrent) {
  const auto d = board("icr");
  EXPECT_EQ(write(*d, REG_IcrTiaEnable, 0x05), OK);  // "TIA 1" and "TIA 3"
  const std::vector<std::optional<int>> lanes = {read(*d, REG_IcrTiaCurrent, 0), read(*d, REG_IcrTiaCurrent, 1),
                                                 read(*d, REG_IcrTiaCurrent, 2), read(*d, REG_IcrTiaCurrent, 3)};
  EXPECT_GT(lanes[0].value_or(0), 1000);
  EXPECT_EQ(lanes[1], 0);
  EXPECT_GT(lanes[2].value_or(0), 1000);
  EXPECT_EQ(lanes[3], 0);
}

// ---------------------------------------------------------------- executable

#ifdef LORVEX_SIM_EXE
using Port = lorvex::testing::PtyPort;

std::optional<int> readOver(Port& port, int reg, int data = 0) {
  const sim::Bytes b = port.transact(rd(reg, data));
  if (b.size() != 4 || (b[0] & 3) != OK) return std::nullopt;
  return b[2] << 8 | b[3];
}

TEST(SimIcrBoard, ExecutableTakesTheBoardVersionAndRangeCommands) {
  using lorvex::testing::waitUntil;
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "icr", "--board-version", "2", "--steady"});
  Port port(sim.port(), 9600);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(readOver(port, REG_IcrVersion), 2);
  EXPECT_EQ(readOver(port, REG_IcrPeaking), 0);
  EXPECT_EQ(readOver(port, REG_IcrPdRange, 8 * kLane), 100);

  // Commands arrive on the simulator's own thread: wait for each to show on the wire.
  struct Step {
    const char* command;
    int reg, data, value;
  } steps[] = {
      {"pd-range 8 1", REG_IcrPdRange, 8 * kLane, 1},
      {"pd-range 8 256", REG_IcrPdRange, 8 * kLane, 256},
      {"pd-range 8 0x64", REG_IcrPdRange, 8 * kLane, 100},
      {"set 0x85 0x1050", REG_IcrGain, kLane, 0x50},
      {"set 0x88 42", REG_IcrVoa, 0, 42},
  };
  for (const Step& s : steps) {
    sim.command(s.command);
    EXPECT_TRUE(waitUntil([&] { return readOver(port, s.reg, s.data) == s.value; })) << s.command;
  }
  // A bad command changes nothing and the board keeps answering.
  sim.command("pd-range 9 1");
  sim.command("pd-range 2 256");
  EXPECT_TRUE(waitUntil([&] { return readOver(port, REG_IcrPdRange, 2 * kLane) == 256; }));
  EXPECT_EQ(readOver(port, REG_IcrPdRange, 8 * kLane), 100);
  sim.stop();

  using lorvex::testing::contains;
  using lorvex::testing::runCommand;
  const std::string exe = LORVEX_SIM_EXE;
  const auto r = runCommand("printf 'pd-range 9 1\\npd-range 1\\npd-range 0 70000\\nquit\\n' | " + exe +
                            " --no-publish --stdin-control --profile icr");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "pd-range 9 1: photodiode channel must be 0..8")) << r.output;
  EXPECT_TRUE(contains(r.output, "bad command: pd-range 1")) << r.output;
  EXPECT_TRUE(contains(r.output, "pd-range 0 70000: range value must be 0..65535")) << r.output;
  const auto laser = runCommand("printf 'pd-range 0 1\\nquit\\n' | " + exe + " --no-publish --stdin-control");
  EXPECT_TRUE(contains(laser.output, "bad command: pd-range 0 1")) << "a laser has no photodiode ranges";

  for (const char* bad :
       {"--board-version x", "--board-version -1", "--board-version 65536", "--profile text --board-version 2"})
    EXPECT_EQ(runCommand(exe + " --stdin-control " + bad + " </dev/null").exitCode, 2) << bad;
}
#endif

}  // namespace
