// lorvexctl's `laser on|off` as a lab script runs it, against lorvex-sim over a
// pseudo-terminal: the switch-on wait for the pending flags and each way it can end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunCommand.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

// Checks the laser switch command from outside, by exit code and printed text, then reads
// registers back with further lorvexctl runs to see what the laser really did. The simulator keeps
// its state between those runs, so the order of commands within a test matters. Success needs the
// pending flags to drop; a refusal, a time limit and a silent laser end with codes 4, 5 and 3.
const std::string kCtl = LORVEX_CTL_EXE;
const char* const kOn = "Status: Pending flags dropped. Laser is on.";

// Takes the port from the running simulator, so `sim` must stay alive until the returned command
// line has been run.
std::string ctl(const sim::SimProcess& sim, const std::string& args) {
  return kCtl + " --port " + sim.port() + " " + args;
}

}  // namespace

TEST(LorvexctlLaser, OnWaitsForThePendingFlagsAndOffSwitchesOff) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--pending-ms", "1500"});
  const auto on = runCommand(ctl(sim, "laser on"));
  EXPECT_EQ(on.exitCode, 0) << on.output;
  // Both lines are matched as one string with their line ends, so nothing may be printed between
  // them while the flags are pending.
  EXPECT_TRUE(contains(on.output, "Status: Laser status pending. Turning on\n" + std::string(kOn) + "\n")) << on.output;
  EXPECT_TRUE(contains(on.output, "laser on after ")) << on.output;
  // Register 0x32 holds the output enable, where 8 is bit 3. Register 0 carries the pending flags,
  // so its 0 below shows that the command came back only after they had dropped.
  const auto enabled = runCommand(ctl(sim, "read 0x32"));
  EXPECT_TRUE(contains(enabled.output, "value: 8 (0x0008)")) << enabled.output;
  const auto settled = runCommand(ctl(sim, "read 0"));
  EXPECT_TRUE(contains(settled.output, "value: 0 (0x0000)")) << settled.output;

  const auto off = runCommand(ctl(sim, "laser off"));
  EXPECT_EQ(off.exitCode, 0) << off.output;
  EXPECT_TRUE(contains(off.output, "Status: Turned Laser off.\nlaser off\n")) << off.output;
  const auto disabled = runCommand(ctl(sim, "read 0x32"));
  EXPECT_TRUE(contains(disabled.output, "value: 0 (0x0000)")) << disabled.output;

  // Off from hush mode leaves hush mode too, though the run never identified the laser.
  ASSERT_EQ(runCommand(ctl(sim, "laser on")).exitCode, 0);
  // These two steps are asserted because the reads further down prove nothing unless the laser was
  // on and in hush mode first.
  ASSERT_EQ(runCommand(ctl(sim, "write 0x90 2")).exitCode, 0);
  const auto offFromHush = runCommand(ctl(sim, "laser off"));
  EXPECT_EQ(offFromHush.exitCode, 0) << offFromHush.output;
  const auto mode = runCommand(ctl(sim, "read 0x90"));
  EXPECT_TRUE(contains(mode.output, "value: 0 (0x0000)")) << mode.output;
  const auto offAgain = runCommand(ctl(sim, "read 0x32"));
  EXPECT_TRUE(contains(offAgain.output, "value: 0 (0x0000)")) << offAgain.output;
}

TEST(LorvexctlLaser, AnOnThatDoesNotSettleSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> sim;
    const char* args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"refused", {"--refuse-enable"}, "laser on", 4, "refused to switch on (status 1 ITLA_EXERROR)"},
      {"time limit", {"--pending-ms", "600000"}, "laser on --wait 1", 5, "still set after 1 s"},
      // The no-response value has no pending flag: it must not pass for a settled laser.
      {"no answer", {"--silent"}, "laser on", 3, "no answer from the laser"},
      {"no answer to off", {"--silent"}, "laser off", 3, "no answer from the laser"},
  };
  // Every case gets a fresh simulator, since a laser left pending or switched on would colour the
  // next one. In the time limit case the flags stay for 600 s against a wait of 1 s, so only the
  // limit can end the run.
  for (const Case& c : cases) {
    sim::SimProcess sim(LORVEX_SIM_EXE, c.sim);
    const auto r = runCommand(ctl(sim, c.args));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
    EXPECT_TRUE(contains(r.output, c.says)) << c.name << ": " << r.output;
    // Neither success text may appear next to a failure, because a script may search for the text
    // and not look at the exit code.
    EXPECT_FALSE(contains(r.output, kOn)) << c.name << ": " << r.output;
    EXPECT_FALSE(contains(r.output, "laser on after")) << c.name << ": " << r.output;
  }

  const auto missing = runCommand(kCtl + " --port /dev/lorvex-no-such-port laser on");
  EXPECT_EQ(missing.exitCode, 1) << missing.output;
  EXPECT_TRUE(contains(missing.output, "/dev/lorvex-no-such-port")) << missing.output;
}

TEST(LorvexctlLaser, Usage) {
  struct Usage {
    const char* args;
    const char* says;
  } usages[] = {
      {"laser on", "needs --port"},
      {"--port X laser", "laser takes on or off"},
      {"--port X laser up", "laser takes on or off"},
      {"--port X laser on --wait 0", "--wait takes a whole number"},
      {"--port X laser on --wait soon", "--wait takes a whole number"},
      {"--port X laser on --wait", "laser on takes only --wait S"},
      {"--port X laser off --wait 3", "laser off takes no more arguments"},
  };
  // All of these end with code 2 before a laser is involved. A --wait without a number gets
  // another message than one with a bad number such as 0.
  for (const auto& u : usages) {
    const auto r = runCommand(kCtl + " " + u.args);
    EXPECT_EQ(r.exitCode, 2) << u.args;
    EXPECT_TRUE(contains(r.output, u.says)) << u.args << ": " << r.output;
  }
}
