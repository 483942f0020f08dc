// Clients of the remote control that this project did not write, as a lab runs them:
// Debian's PyVISA with its pure-Python backend (TCPIP::127.0.0.1::PORT::SOCKET) and
// lxi-tools' `lxi scpi --raw`, against `lorvexctl serve` on lorvex-sim. Each skips, saying
// why, only when its package is missing; the test command installs both.

#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"
#include "RemoteHost.h"
#include "RunCommand.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

const std::vector<std::string> kSimArgs = {"--profile", "lxtr700", "--baud", "115200", "--pace", "--steady"};

// A lab script's checks, shared with the Wine stage (which runs them against lorvexctl.exe).
const std::string kPyvisaChecks = LORVEX_PYVISA_CHECKS;

}  // namespace

TEST(RemoteClients, PyVisaOverARawSocket) {
  const auto probe = runCommand("/usr/bin/python3 -c 'import pyvisa, pyvisa_py'");
  if (probe.exitCode != 0) GTEST_SKIP() << "python3-pyvisa and python3-pyvisa-py are not installed: " << probe.output;
  sim::SimProcess sim(kSimExe, kSimArgs);
  RemoteHost host(HostKind::Headless, sim.port());
  ASSERT_TRUE(host.start().has_value());
  const auto run = runCommand("/usr/bin/python3 " + kPyvisaChecks + " " + std::to_string(host.tcpPort()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(contains(run.output, "FAIL")) << run.output;
  EXPECT_TRUE(contains(run.output, "ok   pyvisa: a raw register")) << "the last check ran\n" << run.output;
}

TEST(RemoteClients, LxiScpiRaw) {
  if (runCommand("command -v lxi").exitCode != 0) GTEST_SKIP() << "lxi-tools is not installed (no lxi)";
  sim::SimProcess sim(kSimExe, kSimArgs);
  RemoteHost host(HostKind::Headless, sim.port());
  ASSERT_TRUE(host.start().has_value());
  const std::string lxi = "lxi scpi --address 127.0.0.1 --port " + std::to_string(host.tcpPort()) + " --raw ";
  const auto idn = runCommand(lxi + "'*IDN?'");
  EXPECT_EQ(idn.exitCode, 0) << idn.output;
  EXPECT_TRUE(contains(idn.output, "Lorvex,LXTR700,LX70000123,")) << idn.output;
  const auto set = runCommand(lxi + "':SOUR:POW 9.5DBM'");
  EXPECT_EQ(set.exitCode, 0) << set.output;
  const auto power = runCommand(lxi + "':SOUR:POW?'");
  EXPECT_TRUE(contains(power.output, "9.5E+00")) << power.output;
  EXPECT_TRUE(eventually([&] { return contains(host.transcript(), ": :SOUR:POW 9.5DBM -> done"); }, kSettleBound))
      << host.transcript();
}
