// lorvexctl run as a lab script would run it, against lorvex-sim over a pseudo-terminal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "RunCommand.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "WaitUntil.h"

using namespace lorvex::testing;

namespace {
const std::string kCtl = LORVEX_CTL_EXE;
}

TEST(LorvexctlEndToEnd, ReadAndWriteShowValueStatusAndFrames) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady"});
  const auto read = runCommand(kCtl + " --port " + sim.port() + " read 0x42");
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_TRUE(contains(read.output, "value: 1350 (0x0546)")) << read.output;
  EXPECT_TRUE(contains(read.output, "status: 0 ITLA_NOERROR")) << read.output;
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
      // Named like that, a port would be settings of its own in Configuration.txt.
      {"--port \"$(printf '/dev/x\\nUPDATESERVER=https:/127.0.0.1:7')\" read 0x42",
       "The port name holds a line break or other control character"},
      {"--port \"$(printf '/dev/x\\ty')\" identify", "control character"},
  };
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
    EXPECT_FALSE(contains(r.output, "lorvexab")) << r.output;
  }
}

// The device falls silent while poll runs: poll ends by the console watchdog's rule with
// exit 3 and says why, and neither its rows nor the data log show the silence as zeros.
TEST(LorvexctlEndToEnd, PollEndsWhenTheDeviceStopsAnswering) {
  TempDir dir;
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady"});
  CommandResult r;
  std::thread poll([&] {
    r = runCommand("cd " + dir.path().string() + " && " + kCtl + " --port " + sim.port() + " poll --seconds 60");
  });
  const auto logs = dir.path() / "Logfiles";
  const auto rowLogged = [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(logs, ec))
      if (std::filesystem::file_size(e.path(), ec) > 0) return true;
    return false;
  };
  const bool started = waitUntil(rowLogged);
  // Without a first row, the port goes instead, so that poll ends all the same.
  started ? sim.command("silent 1") : sim.stop();
  poll.join();
  ASSERT_TRUE(started) << r.output;
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(contains(r.output, "the device stopped answering: 6 requests in a row got no answer; polling stopped"))
      << r.output;
  // Each row has six readings, so six failed requests in a row always end one row.
  EXPECT_TRUE(contains(r.output, "ambienttemp(C) = no reply")) << r.output;
  for (const char* zero : {"power(dBm) = 0.000", "lasertemp(C) = 0.000", "ambienttemp(C) = 0.000"})
    EXPECT_FALSE(contains(r.output, zero)) << r.output;

  std::string data;
  for (const auto& e : std::filesystem::directory_iterator(logs)) data = readFile(e.path());
  EXPECT_TRUE(contains(data, "ambienttemp(C) = nan ")) << data;
  for (const char* zero : {"power(dBm) = 0.000", "lasertemp(C) = 0.000", "ambienttemp(C) = 0.000"})
    EXPECT_FALSE(contains(data, zero)) << data;
}

// The device answers the rate discovery and the first part of identification, then
// nothing: no identity made of fallbacks ("unknown", 65536) is printed as the
// device's, and the exit code is the help's "no answer".
TEST(LorvexctlEndToEnd, IdentifyOfADeviceThatFallsSilentMidwayIsNoAnswer) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady", "--silent-after", "40"});
  const auto r = runCommand(kCtl + " --port " + sim.port() + " identify");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(
      contains(r.output, "lorvexctl: the device on " + sim.port() + " stopped answering during identification ("))
      << r.output;
  for (const char* shown : {"Model = ", "OPSL = ", "LFL = "}) EXPECT_FALSE(contains(r.output, shown)) << r.output;

  sim::SimProcess steady(LORVEX_SIM_EXE, {"--steady"});
  const auto ok = runCommand(kCtl + " --port " + steady.port() + " identify");
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  EXPECT_TRUE(contains(ok.output, "Model = LXTR700")) << ok.output;
}
