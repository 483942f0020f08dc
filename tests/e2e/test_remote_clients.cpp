// Clients of the remote control that this project did not write, as a lab runs them:
// Debian's PyVISA with its pure-Python backend (TCPIP::127.0.0.1::PORT::SOCKET) and
// lxi-tools' `lxi scpi --raw`, against `lorvexctl serve` on lorvex-sim. Each skips, saying
// why, only when its package is missing; the test command installs both.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "E2eSupport.h"
#include "RemoteHost.h"
#include "RunCommand.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

const std::vector<std::string> kSimArgs = {"--profile", "lxtr700", "--baud", "115200", "--pace", "--steady"};

// A lab script's first lines, then a few commands and what they answered.
constexpr const char* kPyvisaScript = R"(import sys
import pyvisa
rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource("TCPIP::127.0.0.1::%s::SOCKET" % sys.argv[1],
                        read_termination="\n", write_termination="\n", timeout=20000)
print("idn", inst.query("*IDN?"))
inst.write(":SOUR:FREQ 194.2THZ")
print("freq", inst.query_ascii_values(":SOUR:FREQ?")[0])
print("err", inst.query(":SYST:ERR?"))
inst.write(":SOUR:FREQ 300THZ")
print("range", inst.query(":SYST:ERR?"))
print("raw", inst.query(":ITLA:REG? 0x42"))
inst.close()
)";

}  // namespace

TEST(RemoteClients, PyVisaOverARawSocket) {
  const auto probe = runCommand("/usr/bin/python3 -c 'import pyvisa, pyvisa_py'");
  if (probe.exitCode != 0) GTEST_SKIP() << "python3-pyvisa and python3-pyvisa-py are not installed: " << probe.output;
  sim::SimProcess sim(kSimExe, kSimArgs);
  RemoteHost host(HostKind::Headless, sim.port());
  ASSERT_TRUE(host.start().has_value());
  const auto script = host.dir() / "client.py";
  std::ofstream(script) << kPyvisaScript;
  const auto run = runCommand("/usr/bin/python3 " + script.string() + " " + std::to_string(host.tcpPort()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "idn Lorvex,LXTR700,LX70000123,")) << run.output;
  EXPECT_TRUE(contains(run.output, "freq 194200000000000.0\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "err 0,\"No error\"\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "range -222,\"Data out of range;3E+14 Hz")) << run.output;
  EXPECT_TRUE(contains(run.output, "raw 1350,0\n")) << run.output;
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
