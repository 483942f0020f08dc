// The simulated analog array as the analog array tab meets it: the channel
// selection, each channel's VOA mode and targets, the channel power after the VOA,
// arrays without VOA, and lorvex-sim's channel option and input power command.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalogArrayModel.h"
#include "Presets.h"
#include "PtyPort.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "WaitUntil.h"
#include "link/Frame.h"
#include "link/ITLAConstants.h"

namespace {

using lorvex::REG_AaAbsorption;
using lorvex::REG_AaPower;
using lorvex::REG_AaPowerTarget;
using lorvex::REG_AaVoaMode;
using lorvex::REG_Channel;
using sim::Frame;

// Checks the simulated array at two levels. Most tests build an AnalogArrayModel in process, pass
// it request frames at one fixed time and compare status and data exactly. The last one runs
// lorvex-sim as a process, talks to it over a pseudo-terminal and sends it text commands. The VOA
// registers act on the channel last written to REG_Channel, so a selection must come before them,
// whereas a power read names its channel in the request data. The order of selections, writes and
// reads therefore matters within a test.
constexpr int OK = sim::kStatusOk, XE = sim::kStatusXE;
constexpr int kPower = 1, kAbsorption = 0;  // VOA modes
const sim::TimePoint t0{};

// The mask turns a negative int into its 16-bit two's complement word, so -1050 goes out as 64486.
// In a read of REG_AaPower the data is the channel.
Frame rd(int reg, int data = 0) { return lorvex::buildRequest(reg, data & 0xFFFF, false); }
Frame wr(int reg, int data) { return lorvex::buildRequest(reg, data & 0xFFFF, true); }

// Needs a known preset name, as the result is dereferenced unchecked. Both wobbles are zeroed so
// that powers can be compared for equality. A channel count outside 1..24 makes this throw
// std::out_of_range.
std::unique_ptr<sim::AnalogArrayModel> array(const char* preset, int channels = 24) {
  sim::LaserConfig cfg = *sim::registerPreset(preset);
  cfg.powerWobble = cfg.tempWobble = 0;
  cfg.aaChannels = channels;
  return std::make_unique<sim::AnalogArrayModel>(cfg);
}

// A read's value; nullopt when the array answers anything but OK.
std::optional<int> read(sim::RegisterDevice& d, int reg, int data = 0) {
  // The status is the low two bits of byte 0; the data is bytes 2 and 3, high byte first.
  const Frame f = d.handle(rd(reg, data), t0);
  if ((f[0] & 3) != OK) return std::nullopt;
  return f[2] << 8 | f[3];
}

// A write's status; an OK reply must echo the data.
int write(sim::RegisterDevice& d, int reg, int data) {
  const Frame f = d.handle(wr(reg, data), t0);
  if ((f[0] & 3) == OK) {
    // The echo is compared with the masked data, because callers pass negative targets: -1050 must
    // come back as 64486.
    EXPECT_EQ(f[2] << 8 | f[3], data & 0xFFFF) << "echo of a write to " << reg;
  }
  return f[0] & 3;
}

// The power register's word as the console reads it: signed hundredths of a dBm.
std::optional<int> power(sim::RegisterDevice& d, int ch) {
  // The channel travels with the request, so this neither uses nor changes the selection.
  const auto v = read(d, REG_AaPower, ch);
  if (!v) return std::nullopt;
  return *v > 32767 ? *v - 65536 : *v;
}

struct Voa {
  std::optional<int> mode, absorption, target;
  bool operator==(const Voa&) const = default;
};

std::ostream& operator<<(std::ostream& os, const std::optional<int>& v) { return v ? os << *v : os << "XE"; }
std::ostream& operator<<(std::ostream& os, const Voa& v) {
  return os << "{mode " << v.mode << ", absorption " << v.absorption << ", target " << v.target << "}";
}

// What the VOA registers answer after selecting `ch`, as the tab reads them.
Voa voaOf(sim::RegisterDevice& d, int ch) {
  // Leaves `ch` selected for whatever the caller does next. The three reads that follow carry no
  // channel, so they depend on this write.
  EXPECT_EQ(write(d, REG_Channel, ch), OK) << "select " << ch;
  return {read(d, REG_AaVoaMode), read(d, REG_AaAbsorption), read(d, REG_AaPowerTarget)};
}

// ---------------------------------------------------------------- VOA registers

TEST(SimAnalogArray, PowerUpMixesTheModesAcrossChannels) {
  const auto d = array("analog-voa");
  EXPECT_TRUE(d->hasVoa());
  EXPECT_EQ(d->channels(), 24);
  // The target drops 0.05 dB per channel number, hence 0.10 dB from one odd channel to the next:
  // channel 3 holds 65536 - 600 - 10 = 64926, which is -6.10 dBm.
  for (int ch = 23; ch >= 0; --ch) {
    // Odd channels from -6.00 dBm down by 0.10 dB each: channel 23 holds -7.10 dBm.
    const Voa expected = ch % 2 == 0 ? Voa{kAbsorption, 300, 0} : Voa{kPower, 0, 65536 - 600 - 5 * (ch - 1)};
    EXPECT_EQ(voaOf(*d, ch), expected) << "channel " << ch;
  }
}

TEST(SimAnalogArray, SelectedChannelCarriesItsOwnModeAndTargets) {
  const auto d = array("analog-voa", 8);
  // Each channel gets values no other channel has, written in a scattered order.
  const int order[] = {5, 0, 7, 2, 6, 1, 3, 4};
  // All eight channels are written before any is read back, so values kept in one shared place
  // would show up as the last channel's. Channel 5, for example, gets absorption mode, 507 and
  // -550.
  for (int ch : order) {
    ASSERT_EQ(write(*d, REG_Channel, ch), OK);
    EXPECT_EQ(write(*d, REG_AaVoaMode, ch % 3 == 0 ? kPower : kAbsorption), OK);
    EXPECT_EQ(write(*d, REG_AaAbsorption, 100 * ch + 7), OK);
    EXPECT_EQ(write(*d, REG_AaPowerTarget, -(100 * ch + 50)), OK);
  }
  for (int ch = 7; ch >= 0; --ch) {
    const Voa expected{ch % 3 == 0 ? kPower : kAbsorption, 100 * ch + 7, 65536 - (100 * ch + 50)};
    EXPECT_EQ(voaOf(*d, ch), expected) << "channel " << ch;
  }
  // The selection reads back, and "set" reaches the selected channel only.
  ASSERT_EQ(write(*d, REG_Channel, 6), OK);
  EXPECT_EQ(read(*d, REG_Channel), 6);
  // setRegister takes no channel. Channel 6 held absorption 607 and now reads 1234, while its
  // target of -650 stays and channel 5 keeps its 507.
  d->setRegister(REG_AaAbsorption, 1234);
  d->setRegister(REG_AaVoaMode, kPower);
  EXPECT_EQ(voaOf(*d, 6), (Voa{kPower, 1234, 65536 - 650}));
  EXPECT_EQ(voaOf(*d, 5), (Voa{kAbsorption, 507, 65536 - 550}));
}

TEST(SimAnalogArray, TargetsTakeTheirWholeRange) {
  const auto d = array("analog-voa");
  ASSERT_EQ(write(*d, REG_Channel, 3), OK);
  // The power target is two's complement: -3.50 dBm travels as 65186, 12.25 as 1225.
  struct Case {
    int reg, word;
  } cases[] = {
      {REG_AaPowerTarget, 65186}, {REG_AaPowerTarget, 1225},  {REG_AaPowerTarget, 32767},
      {REG_AaPowerTarget, 32768}, {REG_AaPowerTarget, 65535}, {REG_AaPowerTarget, 0},
      {REG_AaAbsorption, 0},      {REG_AaAbsorption, 65535},  {REG_AaAbsorption, 32768},
  };
  // Order matters at the end: the last case leaves 32768 in channel 3's absorption, and the check
  // after the loop expects to find it there.
  for (const Case& c : cases) {
    EXPECT_EQ(write(*d, c.reg, c.word), OK) << c.reg << " " << c.word;
    EXPECT_EQ(read(*d, c.reg), c.word) << c.reg << " " << c.word;
  }
  // Read data does not pick a channel: only the selection does.
  EXPECT_EQ(read(*d, REG_AaAbsorption, 5), 32768);
}

TEST(SimAnalogArray, RefusedWritesAndReadsAnswerXe) {
  struct Case {
    const char* what;
    const char* preset;
    int channels;
    int reg, data;
    bool write;
  } cases[] = {
      {"select past 24 channels", "analog-voa", 24, REG_Channel, 24, true},
      {"select past 8 channels", "analog-voa", 8, REG_Channel, 8, true},
      {"select 0xFFFF", "analog-voa", 24, REG_Channel, 0xFFFF, true},
      {"mode 2", "analog-voa", 24, REG_AaVoaMode, 2, true},
      {"mode 0x8001", "analog-voa", 24, REG_AaVoaMode, 0x8001, true},
      {"power past 8 channels", "analog-voa", 8, REG_AaPower, 8, false},
      {"power 0xFFFF", "analog", 24, REG_AaPower, 0xFFFF, false},
      {"no VOA: mode read", "analog", 24, REG_AaVoaMode, 0, false},
      {"no VOA: mode write", "analog", 24, REG_AaVoaMode, 1, true},
      {"no VOA: absorption read", "analog", 24, REG_AaAbsorption, 0, false},
      {"no VOA: absorption write", "analog", 24, REG_AaAbsorption, 300, true},
      {"no VOA: target read", "analog", 24, REG_AaPowerTarget, 0, false},
      {"no VOA: target write", "analog", 24, REG_AaPowerTarget, 65186, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh array for each case, so no case depends on what an earlier one left behind.
    const auto d = array(c.preset, c.channels);
    ASSERT_EQ(write(*d, REG_Channel, 0), OK) << "channel 0 is always there";
    // Without VOA this holds three nullopt values, which still compare equal afterwards.
    const Voa before = voaOf(*d, 0);
    // Sent directly, because read() turns every status but OK into nullopt and could not tell XE
    // from another refusal.
    const Frame f = d->handle(c.write ? wr(c.reg, c.data) : rd(c.reg, c.data), t0);
    EXPECT_EQ(f[0] & 3, XE);
    // Must come before voaOf, which selects channel 0 itself and would hide a selection that had
    // moved.
    EXPECT_EQ(read(*d, REG_Channel), 0) << "the selection stays";
    EXPECT_EQ(voaOf(*d, 0), before) << "a refused write changes nothing";
  }
  // The highest channel is fine.
  const auto d = array("analog-voa", 8);
  EXPECT_EQ(write(*d, REG_Channel, 7), OK);
  // Checks that there is a value at all, whatever it is: an optional holding 0 is true as well.
  EXPECT_TRUE(power(*d, 7));
  EXPECT_FALSE(array("analog")->hasVoa());
  EXPECT_THROW(array("analog", 0), std::out_of_range);
  EXPECT_THROW(array("analog", 25), std::out_of_range);
}

// ---------------------------------------------------------------- channel power

TEST(SimAnalogArray, ChannelPowerFollowsTheVoa) {
  // Absorption is subtracted and the result stops at the signed word's floor: -350 - 300 = -650,
  // but -30000 - 65535 gives -32768. Power mode yields the lower of input and target, so it can
  // only attenuate: target -1000 gives -1000 from input 0, but -1200 from input -1200.
  struct Case {
    const char* what;
    int input;  // 0.01 dBm
    int mode, absorption, target;
    int expected;
  } cases[] = {
      {"absorption 3.00 dB", -350, kAbsorption, 300, 0, -650},
      {"absorption 0", 1225, kAbsorption, 0, 0, 1225},
      {"absorption past the word's floor", -30000, kAbsorption, 65535, 0, -32768},
      {"power held at the target", 0, kPower, 0, -1000, -1000},
      {"power target above the input", -1200, kPower, 0, -1000, -1200},
      {"power target equal to the input", 500, kPower, 0, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = array("analog-voa");
    // Takes its channel as an argument, so it works before the selection below.
    d->setInputPower(4, c.input);
    ASSERT_EQ(write(*d, REG_Channel, 4), OK);
    ASSERT_EQ(write(*d, REG_AaVoaMode, c.mode), OK);
    ASSERT_EQ(write(*d, REG_AaAbsorption, c.absorption), OK);
    ASSERT_EQ(write(*d, REG_AaPowerTarget, c.target), OK);
    EXPECT_EQ(power(*d, 4), c.expected);
    // Channel 6 is still as at power-up, between -820 and -780, and no expected value in the table
    // falls in that range.
    EXPECT_NE(power(*d, 6), c.expected) << "the other channels keep their own power";
  }

  // Without VOA the power is the input as set.
  const auto plain = array("analog");
  for (int input : {-350, 1225, -32768, 32767}) {
    plain->setInputPower(23, input);
    EXPECT_EQ(power(*plain, 23), input);
  }
  // At power-up every channel reads near -5 dBm less its VOA: 3 dB more, or its target.
  const auto voa = array("analog-voa");
  for (int ch = 0; ch < 24; ++ch) {
    // The array without VOA shows the bare input, from which the VOA array's power is worked out.
    // Odd channels' targets run from -600 to -710, below any input in the checked range, so those
    // channels read exactly their target.
    const auto p = power(*array("analog"), ch);
    ASSERT_TRUE(p);
    EXPECT_GE(*p, -520);
    EXPECT_LE(*p, -480);
    EXPECT_EQ(power(*voa, ch), ch % 2 == 0 ? *p - 300 : -600 - 5 * (ch - 1)) << "channel " << ch;
  }
  // One step outside each limit: channels 0..23 and the signed 16-bit range.
  struct Bad {
    int channel, input;
  } bad[] = {{-1, 0}, {24, 0}, {0, -32769}, {0, 32768}};
  for (const Bad& b : bad) {
    EXPECT_THROW(voa->setInputPower(b.channel, b.input), std::out_of_range) << b.channel << " " << b.input;
  }
  // The limit is the configured channel count, not 24.
  EXPECT_THROW(array("analog", 8)->setInputPower(8, 0), std::out_of_range);
}

// ---------------------------------------------------------------- executable

#ifdef LORVEX_SIM_EXE
using Port = lorvex::testing::PtyPort;

// A short or missing reply gives nullopt just as a refusal does.
std::optional<int> readOver(Port& port, int reg, int data = 0) {
  const sim::Bytes b = port.transact(rd(reg, data));
  if (b.size() != 4 || (b[0] & 3) != OK) return std::nullopt;
  return b[2] << 8 | b[3];
}

// -1 can't equal a two-bit status, so a missing reply is told apart from XE.
int writeOver(Port& port, int reg, int data) {
  const sim::Bytes b = port.transact(wr(reg, data));
  return b.size() == 4 ? b[0] & 3 : -1;
}

TEST(SimAnalogArray, ExecutableTakesTheChannelsAndInputPowerCommand) {
  using lorvex::testing::waitUntil;
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "analog-voa", "--channels", "8", "--steady"});
  Port port(sim.port(), 9600);
  ASSERT_TRUE(port.ok());
  EXPECT_TRUE(readOver(port, REG_AaPower, 7));
  EXPECT_FALSE(readOver(port, REG_AaPower, 8));
  EXPECT_EQ(writeOver(port, REG_Channel, 8), XE);

  // Channel 3 holds -6.10 dBm; 2 takes 3 dB off its input.
  ASSERT_EQ(writeOver(port, REG_Channel, 3), OK);
  EXPECT_EQ(readOver(port, REG_AaVoaMode), kPower);
  EXPECT_EQ(readOver(port, REG_AaPowerTarget), 65536 - 610);
  // Channel 2 reads its input less 3 dB: 1225 - 300 = 925. Channel 3 already reads -610 at
  // power-up, so the -12 step has to come before the 4 step for the latter's effect to be seen.
  // Channel 5's target is -620, so an input of -1550 comes through, and its channel is given in
  // hex.
  struct Step {
    const char* command;
    int channel, word;
  } steps[] = {
      {"aa-power 2 -3.5", 2, 65536 - 650}, {"aa-power 2 12.25", 2, 925},
      {"aa-power 3 -12", 3, 65536 - 1200},  // below the target: the input comes through
      {"aa-power 3 4", 3, 65536 - 610},    {"aa-power 0x5 -15.5", 5, 65536 - 1550},
  };
  // Commands arrive on the simulator's own thread: wait for each to show on the wire.
  for (const Step& s : steps) {
    sim.command(s.command);
    EXPECT_TRUE(waitUntil([&] { return readOver(port, REG_AaPower, s.channel) == s.word; })) << s.command;
  }
  // "set" reaches the selected channel's VOA.
  ASSERT_EQ(writeOver(port, REG_Channel, 2), OK);
  // Puts channel 2 in power mode with a target of -2.50 dBm. This relies on the input of 12.25 dBm
  // left by the steps above: with the earlier -3.5 the input would be below the target and come
  // through instead.
  sim.command("set 0x71 1");
  sim.command("set 0x73 -250");
  EXPECT_TRUE(waitUntil([&] { return readOver(port, REG_AaPower, 2) == 65536 - 250; }));
  sim.stop();

  using lorvex::testing::contains;
  using lorvex::testing::runCommand;
  const std::string exe = LORVEX_SIM_EXE;
  // Refused commands don't end the session: the later ones are still answered, and quit gives exit
  // code 0. The doubled backslashes leave the \n for printf to expand.
  const auto r = runCommand("printf 'aa-power 8 0\\naa-power 1 x\\naa-power 1\\naa-power 0 400\\nquit\\n' | " + exe +
                            " --no-publish --stdin-control --profile analog --channels 8");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "aa-power 8 0: channel must be 0..7")) << r.output;
  EXPECT_TRUE(contains(r.output, "bad command: aa-power 1 x")) << r.output;
  // The newline keeps this from matching the message for "aa-power 1 x".
  EXPECT_TRUE(contains(r.output, "bad command: aa-power 1\n")) << r.output;
  EXPECT_TRUE(contains(r.output, "aa-power 0 400: input power must be -327.68..327.67 dBm")) << r.output;
  const auto laser = runCommand("printf 'aa-power 0 1\\nquit\\n' | " + exe + " --no-publish --stdin-control");
  EXPECT_TRUE(contains(laser.output, "bad command: aa-power 0 1")) << "a laser has no channels";

  // Bad options end the program with code 2. Channels are refused for a profile that isn't an
  // analog array, even when the count itself is in range.
  for (const char* bad : {"--profile analog --channels 0", "--profile analog --channels 25",
                          "--profile analog --channels x", "--profile text --channels 8"})
    EXPECT_EQ(runCommand(exe + " --stdin-control " + bad + " </dev/null").exitCode, 2) << bad;
}
#endif

}  // namespace
