// lorvexctl run as a lab script would run it, against lorvex-sim over a pseudo-terminal.

#include <gtest/gtest.h>

#include "RunCommand.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {
// Runs the lorvexctl program as a child process against a simulator and judges it by its exit code
// and printed text alone. Each test starts the simulator with options that set the laser's
// behaviour, puts the simulator's port name into a command line, and searches the output for
// fragments, so text around them may change freely. The exit codes are told apart: 0 for success,
// 1 for a port that cannot be opened, 2 for wrong arguments, 3 for no answer and 4 for a request
// the laser refused.
const std::string kCtl = LORVEX_CTL_EXE;
}

TEST(LorvexctlEndToEnd, ReadAndWriteShowValueStatusAndFrames) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady"});
  const auto read = runCommand(kCtl + " --port " + sim.port() + " read 0x42");
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_TRUE(contains(read.output, "value: 1350 (0x0546)")) << read.output;
  EXPECT_TRUE(contains(read.output, "status: 0 ITLA_NOERROR")) << read.output;
  // The top four bits are a checksum, the XOR of all the other nibbles: register 0x42 gives 4 xor
  // 2 = 6, hence 0x60. In the write below, 1 xor 3 xor 2 xor 8 = 8, and the 1 in 0x81 marks a
  // write.
  EXPECT_TRUE(contains(read.output, "sent: 0x60420000")) << read.output;
  EXPECT_TRUE(contains(read.output, "received: 0x10420546")) << read.output;

  const auto model = runCommand(kCtl + " --port " + sim.port() + " read 3");
  EXPECT_TRUE(contains(model.output, "value: \"LXTR700\\x00\" (AEA string")) << model.output;

  const auto write = runCommand(kCtl + " --port " + sim.port() + " write 0x32 8");
  EXPECT_EQ(write.exitCode, 0) << write.output;
  EXPECT_TRUE(contains(write.output, "sent: 0x81320008")) << write.output;

  const auto unknown = runCommand(kCtl + " --port " + sim.port() + " read 0xC7");
  EXPECT_EQ(unknown.exitCode, 4) << unknown.output;
  EXPECT_TRUE(contains(unknown.output, "status: 1 ITLA_EXERROR")) << unknown.output;
}

TEST(LorvexctlEndToEnd, FailuresSayWhatWentWrong) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--silent"});
  const auto silent = runCommand(kCtl + " --port " + sim.port() + " read 0x42");
  EXPECT_EQ(silent.exitCode, 3) << silent.output;
  // 65536 is one more than a 16-bit register can hold, so no real reading can be mistaken for it.
  // The received frame 0x100000000 lies just beyond 32 bits in the same way.
  EXPECT_TRUE(contains(silent.output, "value: 65536")) << silent.output;
  EXPECT_TRUE(contains(silent.output, "status: 3 ITLA_CPERROR")) << silent.output;
  EXPECT_TRUE(contains(silent.output, "received: 0x100000000")) << silent.output;
  EXPECT_TRUE(contains(silent.output, "hint:")) << silent.output;

  const auto missing = runCommand(kCtl + " --port /dev/lorvex-no-such-port read 0x42");
  EXPECT_EQ(missing.exitCode, 1) << missing.output;
  EXPECT_TRUE(contains(missing.output, "/dev/lorvex-no-such-port")) << missing.output;

  struct Usage {
    const char* args;
    const char* says;
  } usages[] = {
      {"read 0x42", "needs --port"},
      {"--port X read 256", "register '256'"},
      {"--port X write 0x32", "write takes REG and DATA"},
      {"--port X write 0x32 70000", "data '70000'"},
      {"--port X frobnicate", "unknown command"},
  };
  // Port X comes with exit code 2, not 1, so the arguments are judged before the port is opened.
  // 256 is the first number too large for an 8-bit register address, and 70000 exceeds the 16-bit
  // limit of 65535.
  for (const auto& u : usages) {
    const auto r = runCommand(kCtl + " " + u.args);
    EXPECT_EQ(r.exitCode, 2) << u.args;
    EXPECT_TRUE(contains(r.output, u.says)) << u.args << ": " << r.output;
  }
}

TEST(LorvexctlEndToEnd, ConnectFindsRateTextDeviceAndChassis) {
  {
    sim::SimProcess sim(LORVEX_SIM_EXE, {"--baud", "57600"});
    const auto r = runCommand(kCtl + " --port " + sim.port() + " connect");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // No rate is given on the command line, so the 57600 here has to be found by connect itself.
    EXPECT_TRUE(contains(r.output, "register device on " + sim.port() + " at 57600 baud")) << r.output;
    EXPECT_TRUE(contains(r.output, "status: 0 ITLA_NOERROR")) << r.output;
  }
  {
    sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "text"});
    const auto r = runCommand(kCtl + " --port " + sim.port() + " connect");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "text (SCPI) device on " + sim.port() + " at 9600 baud")) << r.output;
    const auto q = runCommand(kCtl + " --port " + sim.port() + " scpi \":SYSTEM:CONFIG:SERIAL ?;\"");
    EXPECT_EQ(q.exitCode, 0) << q.output;
    EXPECT_TRUE(contains(q.output, "reply: \"SERIAL LXAM10004321;\"")) << q.output;
  }
  {
    // Every collected chassis answer costs the chassis pause; an IDP chassis needs the fewest.
    sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "chassis-idp", "--steady"});
    const auto r =
        runCommand("LORVEX_COBRITEPASSWORD=lorvexab " + kCtl + " --port " + sim.port() + " --chassis read 0x42");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "value: 1350")) << r.output;
    // The password reaches the program through the environment of this one command and must not
    // show up in anything it prints.
    EXPECT_FALSE(contains(r.output, "lorvexab")) << r.output;
  }
}
