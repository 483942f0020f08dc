// The simulated laser's output, modes and Silk Jump table, through handle() at chosen times.

#include <bit>
#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "LaserModel.h"
#include "Presets.h"
#include "link/Frame.h"

namespace {

using namespace std::chrono_literals;
using sim::Frame;
using sim::LaserModel;
using sim::TimePoint;

// Masking to 16 bits lets a test pass a negative number: -1 goes into the frame as 0xFFFF.
Frame rd(int reg, int data = 0) { return lorvex::buildRequest(reg, data & 0xFFFF, false); }
Frame wr(int reg, int data) { return lorvex::buildRequest(reg, data & 0xFFFF, true); }
Frame ok(int reg, int data) { return lorvex::buildReply(sim::kStatusOk, reg, data & 0xFFFF); }
// A refusal is expected to carry data 0. Since whole frames are compared, an XE reply that brought
// a value along would fail.
Frame xe(int reg) { return lorvex::buildReply(sim::kStatusXE, reg, 0); }

// The origin of all request times. handle() takes the time as an argument, so the tests pick their
// moments and never sleep.
const TimePoint t0{};

// With no wobble the readings repeat exactly, and with pending left at 0 an enable raises no
// flags. The calibration pace gives the calibration test its times: four channels take 400 ms.
sim::LaserConfig config(std::chrono::milliseconds pending = 0ms) {
  sim::LaserConfig cfg;
  cfg.powerWobble = cfg.tempWobble = 0;
  cfg.pendingTime = pending;
  cfg.calibratePace = 100ms;
  return cfg;
}

// A request at a time and the reply it must get.
struct Step {
  // Counted from t0, not from the step before.
  std::chrono::milliseconds at;
  Frame request;
  Frame expected;
};

// The steps go to one model in order, so each row builds on the state the earlier rows left. A
// mismatch does not end the run; the later steps are still sent.
void run(LaserModel& m, const std::vector<Step>& steps, const char* name) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(m.handle(steps[i].request, t0 + steps[i].at), steps[i].expected) << name << ", step " << i;
}

// The flags hold for pendingTime with the end excluded: for 3000 ms they are up at 2999 and down
// at 3000. Switching off clears them early, and a refused enable raises none although the same
// time is configured.
TEST(SimLaserOutput, EnableRaisesPendingFlagsForAWhile) {
  struct Case {
    const char* name;
    bool refuse;
    std::vector<Step> steps;
  } cases[] = {
      {"flags up, then clear",
       false,
       {{0ms, wr(0x32, 8), ok(0x32, 8)},
        {1000ms, rd(0x00), ok(0x00, sim::laser::kEnablePending)},
        {2999ms, rd(0x00), ok(0x00, sim::laser::kEnablePending)},
        {3000ms, rd(0x00), ok(0x00, 0)},
        {3000ms, rd(0x32), ok(0x32, 8)}}},
      {"switching off drops them",
       false,
       {{0ms, wr(0x32, 8), ok(0x32, 8)}, {500ms, wr(0x32, 0), ok(0x32, 0)}, {600ms, rd(0x00), ok(0x00, 0)}}},
      {"refused enable: XE, still off, no flags",
       true,
       {{0ms, wr(0x32, 8), xe(0x32)},
        {10ms, rd(0x32), ok(0x32, 0)},
        {10ms, rd(0x00), ok(0x00, 0)},
        {20ms, wr(0x32, 0), ok(0x32, 0)}}},
  };
  for (const Case& c : cases) {
    sim::LaserConfig cfg = config(3000ms);
    cfg.refuseEnable = c.refuse;
    LaserModel m(cfg);
    run(m, c.steps, c.name);
  }
  // The in-process default settles at once, as the other tests expect.
  LaserModel quick(config());
  // Write and read share one instant, so a pending time of 0 must not show even for a single read.
  run(quick, {{0ms, wr(0x32, 8), ok(0x32, 8)}, {0ms, rd(0x00), ok(0x00, 0)}}, "no pending time");
}

// An accepted set holds the flag for settleTime, end excluded: set at 0 ms, it is up at 199 and
// down at 200. A second set at 150 ms restarts the time, so the flag is still up at 300 and falls
// at 350.
TEST(SimLaserOutput, ASetHoldsThePendingFlagForTheSettleTime) {
  constexpr auto kSettle = sim::laser::kSettlePending;
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"fine tune",
       {{0ms, wr(0x62, 250), ok(0x62, 250)},
        {199ms, rd(0x00), ok(0x00, kSettle)},
        {200ms, rd(0x00), ok(0x00, 0)},
        {200ms, rd(0x62), ok(0x62, 250)}}},
      {"power, then frequency: each set starts the time anew",
       {{0ms, wr(0x31, 1000), ok(0x31, 1000)},
        {150ms, wr(0x35, 194), ok(0x35, 194)},
        {300ms, rd(0x00), ok(0x00, kSettle)},
        {350ms, rd(0x00), ok(0x00, 0)}}},
      {"channel", {{0ms, wr(0x30, 2), ok(0x30, 2)}, {100ms, rd(0x00), ok(0x00, kSettle)}}},
      {"no set: the grid, the output off",
       {{0ms, wr(0x34, 500), ok(0x34, 500)}, {0ms, wr(0x32, 0), ok(0x32, 0)}, {1ms, rd(0x00), ok(0x00, 0)}}},
      {"a refused set holds nothing", {{0ms, wr(0x31, 9000), xe(0x31)}, {1ms, rd(0x00), ok(0x00, 0)}}},
  };
  for (const auto& c : cases) {
    // config() leaves the enable's pending time at 0, so a flag seen here can only come from
    // settleTime.
    sim::LaserConfig cfg = config();
    cfg.settleTime = 200ms;
    LaserModel m(cfg);
    run(m, c.steps, c.name);
  }
  LaserModel jumper([] {
    sim::LaserConfig cfg = config();
    cfg.settleTime = 200ms;
    cfg.jumpTable = 3;
    return cfg;
  }());
  // 0x4001 only selects entry 1, and the read 1 ms later finds no flag. The jump is the write of 1
  // at 2 ms, so at 100 ms its 200 ms are still running.
  run(jumper,
      {{0ms, wr(0xD0, 0x4001), ok(0xD0, 0x4001)},
       {1ms, rd(0x00), ok(0x00, 0)},
       {2ms, wr(0xD0, 1), ok(0xD0, 1)},
       {100ms, rd(0x00), ok(0x00, kSettle)}},
      "a jump, not its selection");
}

TEST(SimLaserOutput, StatusAndModeRegisters) {
  LaserModel m(config());
  run(m,
      {{0ms, rd(0x20), ok(0x20, 0)},
       {0ms, rd(0x21), ok(0x21, 0)},
       {0ms, wr(0x20, 1), xe(0x20)},  // read-only: `set` changes them
       {0ms, wr(0x90, 2), ok(0x90, 2)},
       {0ms, rd(0x90), ok(0x90, 2)},
       {0ms, wr(0x90, 0), ok(0x90, 0)},
       {0ms, rd(0x90), ok(0x90, 0)}},
      "status and mode");
  // setRegister works from the model's side and is not stopped by the read-only rule that answered
  // XE above.
  m.setRegister(0x20, 5);
  m.setRegister(0x21, 0x8001);
  EXPECT_EQ(m.handle(rd(0x20), t0), ok(0x20, 5));
  EXPECT_EQ(m.handle(rd(0x21), t0), ok(0x21, 0x8001));
}

TEST(SimLaserOutput, SweepOffsetMovesOnlyWhileSweeping) {
  LaserModel m(config());
  ASSERT_EQ(m.handle(wr(0xE4, 10), t0), ok(0xE4, 10));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(m.handle(rd(0xE6), t0 + i * 1s), ok(0xE6, 0)) << i;

  // The enable and the reads after it begin at t0 again, so the second loop samples the same 40
  // seconds in which the offset stood still.
  ASSERT_EQ(m.handle(wr(0xE5, 1), t0), ok(0xE5, 1));
  std::set<int> seen;
  for (int i = 0; i < 40; ++i) {
    const Frame f = m.handle(rd(0xE6), t0 + i * 1s);
    // The data word is big-endian in bytes 2 and 3. The cast brings back the sign: 0xFF9C is -100,
    // not 65436.
    const int v = static_cast<std::int16_t>(f[2] << 8 | f[3]);
    EXPECT_LE(std::abs(v), 100) << i;  // amplitude 10 in 0.1 units
    seen.insert(v);
  }
  EXPECT_GT(seen.size(), 5u);  // it moves, and both ways
  // The set is ordered, so its first element is the lowest offset seen and its last the highest.
  EXPECT_LT(*seen.begin(), 0);
  EXPECT_GT(*seen.rbegin(), 0);
}

// Byte k of the selected entry.
int entryByte(LaserModel& m, int k) {
  // An entry must have been selected before. The low two bits of the first byte are the status,
  // and the whole data word is returned, so a stray high byte would spoil the comparison.
  const Frame f = m.handle(rd(0xD0, 0x8000 + k), t0);
  EXPECT_EQ(f[0] & 3, sim::kStatusOk) << k;
  return f[2] << 8 | f[3];
}

// Selecting must succeed for an entry past the end too; only its bytes, all zero, tell that it is
// not there.
std::vector<int> entryBytes(LaserModel& m, int n) {
  EXPECT_EQ(m.handle(wr(0xD0, 0x4000 + n), t0), ok(0xD0, 0x4000 + n));
  std::vector<int> bytes;
  for (int k = 0; k < 8; ++k) bytes.push_back(entryByte(m, k));
  return bytes;
}

// Each float goes high byte first, as the shifts run 24, 16, 8, 0: 3.5f gives 0x40, 0x60, 0, 0.
std::vector<int> floatBytes(float a, float b) {
  std::vector<int> out;
  for (float x : {a, b}) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<int>(bits >> s & 0xFF));
  }
  return out;
}

TEST(SimSilkJump, EntriesReadAsTwoBigEndianFloats) {
  LaserModel m(config());
  // An entry's first number is its distance from 190 THz, so 193.5 reads as 3.5 and 184.25 as
  // -5.75. These values are exact in a float, which allows comparing bytes without a tolerance.
  m.setJumpTable({193.5, 190.0, 184.25});
  struct Case {
    int entry;
    std::vector<int> bytes;
  } cases[] = {
      {0, floatBytes(3.5f, 1.0f)},  // 0x40600000, 0x3F800000
      {1, floatBytes(0.0f, 1.0f)},  // at 190 THz: the second number tells it from the end
      {2, floatBytes(-5.75f, 1.0f)}, {3, floatBytes(0.0f, 0.0f)},  // past the end
      {500, floatBytes(0.0f, 0.0f)},
  };
  for (const Case& c : cases) EXPECT_EQ(entryBytes(m, c.entry), c.bytes) << c.entry;

  // Byte reads run from 0x8000 to 0x8007, so 0x8008 and 0x7FFF lie just outside. 0x4000 selects as
  // a write but is refused as a read.
  for (int data : {0, 0x7FFF, 0x8008, 0x4000}) EXPECT_EQ(m.handle(rd(0xD0, data), t0), xe(0xD0)) << data;
}

// The frequency reads back in two registers: 193.4125 THz is 193 in 0x40 and 4125 in 0x41. The
// last step shows that a refused jump leaves it where it was.
TEST(SimSilkJump, JumpMovesTheLaserFrequency) {
  LaserModel m(config());
  m.setJumpTable({191.5, 193.4125});
  run(m,
      {{0ms, wr(0xD0, 0x4001), ok(0xD0, 0x4001)},
       {0ms, wr(0xD0, 1), ok(0xD0, 1)},
       {0ms, rd(0x40), ok(0x40, 193)},
       {0ms, rd(0x41), ok(0x41, 4125)},
       {0ms, wr(0xD0, 0x4002), ok(0xD0, 0x4002)},
       {0ms, wr(0xD0, 1), xe(0xD0)},  // no entry 2
       {0ms, wr(0xD0, 2), xe(0xD0)},  // neither select nor jump
       {0ms, rd(0x41), ok(0x41, 4125)}},
      "jump");
}

// Writing N to 0xD2 starts N channels at 100 ms each. While it runs, a read gives 0x8000 plus the
// channels finished: 2 at 250 ms, 3 at 399 ms, then plain 0 at 400 ms.
TEST(SimSilkJump, CalibrationRunsChannelByChannel) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Channels spread evenly from 191.5 to 196.0: four are 1.5 apart and ten are 0.5 apart, so a
    // stop at 350 ms keeps the first three of ten.
    std::vector<double> table;  // afterwards
  } cases[] = {
      {"refused with the output on",
       {{0ms, wr(0x32, 8), ok(0x32, 8)}, {0ms, wr(0xD2, 4), xe(0xD2)}, {0ms, rd(0xD2), ok(0xD2, 0)}},
       {193.0}},
      {"runs to the end",
       {{0ms, wr(0xD2, 4), ok(0xD2, 4)},
        {50ms, rd(0xD2), ok(0xD2, 0x8000)},
        {250ms, rd(0xD2), ok(0xD2, 0x8002)},
        {250ms, wr(0x32, 8), xe(0x32)},  // the output stays off meanwhile
        {399ms, rd(0xD2), ok(0xD2, 0x8003)},
        {400ms, rd(0xD2), ok(0xD2, 0)}},
       {191.5, 193.0, 194.5, 196.0}},
      {"stop keeps the channels done",
       {{0ms, wr(0xD2, 10), ok(0xD2, 10)}, {350ms, wr(0xD2, 0), ok(0xD2, 0)}, {360ms, rd(0xD2), ok(0xD2, 0)}},
       {191.5, 192.0, 192.5}},
  };
  for (const Case& c : cases) {
    LaserModel m(config());
    m.setJumpTable({193.0});
    run(m, c.steps, c.name);
    EXPECT_EQ(m.jumpTable(), c.table) << c.name;
  }

  // While it runs the old table is gone.
  LaserModel m(config());
  m.setJumpTable({193.0});
  // entryBytes reads at t0 as well, before a first channel can be finished, so even entry 0 reads
  // as past the end.
  m.handle(wr(0xD2, 2), t0);
  EXPECT_EQ(entryBytes(m, 0), floatBytes(0.0f, 0.0f));
}

TEST(SimSilkJump, OnlyTheLxtr700HasATableAndPresetsPreloadIt) {
  sim::LaserConfig preload = config();
  preload.jumpTable = 3;
  // Three channels over the same span are 2.25 apart.
  EXPECT_EQ(LaserModel(preload).jumpTable(), (std::vector<double>{191.5, 193.75, 196.0}));
  EXPECT_EQ(sim::spreadChannels(1), std::vector<double>{191.5});
  EXPECT_TRUE(sim::spreadChannels(0).empty());

  for (const char* name : {"itla", "lxtr600", "generic"}) {
    // The preset is dereferenced unchecked, so each name in the list has to be a known one.
    auto d = sim::makeRegisterDevice(*sim::registerPreset(name));
    EXPECT_EQ(d->handle(wr(0xD0, 0x4000), t0), xe(0xD0)) << name;
    EXPECT_EQ(d->handle(rd(0xD2), t0), xe(0xD2)) << name;
    EXPECT_EQ(d->handle(rd(0x20), t0), ok(0x20, 0)) << name;  // every laser has the status registers
  }
}

}  // namespace
