// Remote control end to end, against lorvex-sim paced at 115200 baud, on both hosts:
// the window with --serve 127.0.0.1:0 and `lorvexctl serve`. What a client sees (the
// identity the console shows, a frequency set read back, the limits' errors, another
// client's lock), what the console keeps doing meanwhile (polling, a quiet watchdog),
// lorvexctl reaching the device through it, a port that vanishes, and where it listens.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "RemoteHost.h"
#include "RunCommand.h"
#include "ScpiTestClient.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

const std::vector<std::string> kSimArgs = {"--profile", "lxtr700", "--baud", "115200", "--pace", "--steady"};

class RemoteControl : public ::testing::TestWithParam<HostKind> {};

// What `lorvexctl identify` prints for a key ("Serial = LX70000123").
std::string identifyValue(const std::string& output, const std::string& key) {
  const auto at = output.find(key + " = ");
  if (at == std::string::npos) return {};
  const auto end = output.find('\n', at);
  return output.substr(at + key.size() + 3, end - at - key.size() - 3);
}

// The identity the console shows: the DeviceID tab's rows, or what identify prints of
// the same device (before the console holds its port); the tab has no row for the maker.
std::vector<std::string> shownIdentity(RemoteHost& host, const std::string& identifyOutput) {
  std::vector<std::string> fields = {identifyValue(identifyOutput, "Manufacturer")};
  if (host.kind() == HostKind::Headless) {
    for (const char* key : {"Model", "Serial", "Release"}) fields.push_back(identifyValue(identifyOutput, key));
    return fields;
  }
  GuiProcess& gui = host.process();
  EXPECT_TRUE(gui.command("tab DeviceID").ok);
  const auto widgets = gui.texts();
  // Each row: its name's label, then its value's.
  for (const char* name : {"Partnumber", "Serial Number", "Release"}) {
    std::string value;
    for (std::size_t i = 0; i + 1 < widgets.size(); ++i)
      if (widgets[i].text == name) value = widgets[i + 1].text;
    EXPECT_FALSE(value.empty()) << name << "\n" << describe(widgets);
    fields.push_back(value);
  }
  return fields;
}

std::string join(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) out += (out.empty() ? "" : ",") + f;
  return out;
}

// The line of `ss -ltn` for the TCP port, or none; no value when ss is not there.
std::optional<std::vector<std::string>> listeners(std::uint16_t port) {
  const auto r = runCommand("ss -ltnH 2>/dev/null || echo no-ss");
  if (contains(r.output, "no-ss")) return std::nullopt;
  std::vector<std::string> found;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line))
    if (contains(line, ":" + std::to_string(port) + " ")) found.push_back(line);
  return found;
}

}  // namespace

TEST_P(RemoteControl, ServesTheConnectedLaserToItsClients) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  const auto identified = runCommand(kCtlExe + " --port " + sim.port() + " identify");
  ASSERT_EQ(identified.exitCode, 0) << identified.output;

  RemoteHost host(GetParam(), sim.port());
  ASSERT_TRUE(host.start().has_value());
  ScpiTestClient a(host.tcpPort()), b(host.tcpPort());
  ASSERT_TRUE(a.connected() && b.connected()) << host.transcript();

  // The identity the console shows.
  EXPECT_EQ(a.ask("*IDN?"), join(shownIdentity(host, identified.output)));

  // A frequency set is read back, and the Settings tab shows it within its refresh.
  EXPECT_EQ(a.ask(":SOUR:FREQ 194.1THZ;:SOUR:FREQ?"), "1.941E+14");
  EXPECT_EQ(a.ask(":SYST:ERR?"), "0,\"No error\"");
  if (host.kind() == HostKind::Window) {
    GuiProcess& gui = host.process();
    ASSERT_TRUE(gui.command("tab Settings").ok);
    EXPECT_TRUE(eventually([&] { return shows(gui.texts(), "entry", "194.100"); }, kSettleBound))
        << describe(gui.texts());
  }

  // Out of the Settings tab's limits, with their errors.
  EXPECT_EQ(a.ask(":SOUR:FREQ 200THZ;:SYST:ERR?").value_or("").rfind("-222,\"Data out of range;2E+14 Hz", 0), 0u);
  EXPECT_EQ(a.ask(":SOUR:POW 40DBM;:SYST:ERR?").value_or("").rfind("-222,", 0), 0u);
  EXPECT_EQ(a.ask(":SOUR:FREQ:FINE 1THZ;:SYST:ERR?").value_or("").rfind("-222,", 0), 0u);

  // A's lock refuses B's writes; B still reads.
  EXPECT_EQ(a.ask(":SYST:LOCK:REQ?"), "1");
  EXPECT_EQ(b.ask(":SYST:LOCK:REQ?"), "0");
  EXPECT_EQ(b.ask(":SOUR:POW 10DBM;:SYST:ERR?")
                .value_or("")
                .rfind("-200,\"Execution error;the write lock is held by "
                       "127.0.0.1:",
                       0),
            0u);
  EXPECT_EQ(b.ask(":ITLA:REG? 0x31"), a.ask(":ITLA:REG? 0x31"));
  EXPECT_EQ(a.ask(":SOUR:POW 10DBM;:SOUR:POW?"), "1E+01");
  // Released once A's next answer is in: A's commands run in order, B's beside them.
  EXPECT_EQ(a.ask(":SYST:LOCK:REL;:SYST:LOCK:OWN?"), "\"NONE\"");
  EXPECT_EQ(b.ask(":SOUR:POW 11DBM;:SYST:ERR?"), "0,\"No error\"");

  // lorvexctl's read on the console's port goes through the console.
  const auto read =
      runCommand("env " + std::string(RemoteHost::kRendezvousVariable) + "=" + host.rendezvousFolder().string() + " " +
                 kCtlExe + " --port " + sim.port() + " read 0x31");
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_TRUE(contains(read.output, "value: 1100 (0x044C)")) << read.output;
  EXPECT_TRUE(contains(
      read.output, "through: the console that holds " + sim.port() + " (remote control on " + *host.address() + ")"))
      << read.output;

  // So do identify and laser on|off.
  const std::string viaConsole = "env " + std::string(RemoteHost::kRendezvousVariable) + "=" +
                                 host.rendezvousFolder().string() + " " + kCtlExe + " --port " + sim.port() + " ";
  const auto who = runCommand(viaConsole + "identify");
  EXPECT_EQ(who.exitCode, 0) << who.output;
  for (const char* key : {"Manufacturer = ", "Model = ", "Serial = ", "Release = "}) {
    const auto at = identified.output.find(key);
    ASSERT_NE(at, std::string::npos) << identified.output;
    const std::string line = identified.output.substr(at, identified.output.find('\n', at) - at);
    EXPECT_TRUE(contains(who.output, line + "\n")) << line << "\n" << who.output;
  }
  EXPECT_TRUE(contains(who.output, "through: the console that holds " + sim.port())) << who.output;
  const auto on = runCommand(viaConsole + "laser on");
  EXPECT_EQ(on.exitCode, 0) << on.output;
  EXPECT_TRUE(contains(on.output, "laser on after ")) << on.output;
  EXPECT_EQ(a.ask(":OUTP?"), "1");
  const auto off = runCommand(viaConsole + "laser off");
  EXPECT_EQ(off.exitCode, 0) << off.output;
  EXPECT_TRUE(contains(off.output, "laser off\nthrough: the console")) << off.output;
  EXPECT_EQ(a.ask(":OUTP?"), "0");
  // What needs the port itself says who holds it.
  const auto poll = runCommand(viaConsole + "poll --seconds 1");
  EXPECT_NE(poll.exitCode, 0) << poll.output;
  EXPECT_TRUE(contains(poll.output, "the console with remote control on " + *host.address() + " holds " + sim.port()))
      << poll.output;

  // Every write is on the console's output with the client's address.
  const std::string from = "remote write from 127.0.0.1:" + std::to_string(b.localPort()) + ": :SOUR:POW 11DBM -> done";
  EXPECT_TRUE(eventually([&] { return contains(host.transcript(), from); }, kSettleBound)) << host.transcript();

  // Loopback only, as asked.
  if (const auto lines = listeners(host.tcpPort())) {
    ASSERT_EQ(lines->size(), 1u) << ::testing::PrintToString(*lines);
    EXPECT_TRUE(contains(lines->front(), "127.0.0.1:" + std::to_string(host.tcpPort()))) << lines->front();
  }
}

TEST_P(RemoteControl, PollingGoesOnBesideBusyClients) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  RemoteHost host(GetParam(), sim.port());
  ASSERT_TRUE(host.start().has_value());
  ScpiTestClient a(host.tcpPort()), b(host.tcpPort());
  ASSERT_TRUE(a.connected() && b.connected());
  ASSERT_TRUE(eventually([&] { return host.dataRows() > 0; }, kSettleBound)) << host.transcript();
  const std::size_t before = host.dataRows();
  // Reads and writes for a few seconds from two clients at once.
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i)
      EXPECT_EQ(b.ask(":SOUR:POW " + std::to_string(8 + i % 4) + "DBM;:SYST:ERR?"), "0,\"No error\"");
  });
  for (int i = 0; i < 300; ++i) {
    const auto v = a.ask(":READ? \"power\";:READ? \"lasertemp\"");
    ASSERT_TRUE(v.has_value());
    EXPECT_NE(v->find('E'), std::string::npos) << *v;
    ASSERT_TRUE(a.readLine().has_value());
  }
  writer.join();
  EXPECT_TRUE(eventually([&] { return host.dataRows() > before + 2; }, kSettleBound))
      << before << " -> " << host.dataRows();
  EXPECT_TRUE(host.stillConnected()) << host.transcript();
  EXPECT_FALSE(contains(host.transcript(), "Terminated")) << host.transcript();
}

TEST_P(RemoteControl, APortThatVanishesGivesErrorsThenADisconnect) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  RemoteHost host(GetParam(), sim.port());
  ASSERT_TRUE(host.start().has_value());
  ScpiTestClient a(host.tcpPort());
  ASSERT_TRUE(a.connected());
  EXPECT_EQ(a.ask(":ITLA:REG? 0x42").value_or("").find(','), 4u);
  sim.command("vanish");
  // Once the port has gone (the simulator takes its command a moment later), a reading
  // is an error, never a number, until the watchdog acts.
  std::string error;
  ASSERT_TRUE(eventually(
      [&] {
        const auto first = a.ask(":ITLA:REG? 0x42;:SYST:ERR?");
        if (!first) return true;
        if (first->rfind("-24", 0) == 0) {
          error = *first;
          return true;
        }
        a.readLine();  // a value from before the port went, then its "0,No error"
        return false;
      },
      kSettleBound));
  EXPECT_TRUE(error.rfind("-240,", 0) == 0 || error.rfind("-241,", 0) == 0) << error;
  const auto next = a.ask(":ITLA:REG? 0x42;:SYST:ERR?");
  EXPECT_TRUE(!next || next->rfind("-240,", 0) == 0 || next->rfind("-241,", 0) == 0) << next.value_or("");
  EXPECT_TRUE(host.disconnectedByTheWatchdog(std::chrono::seconds(60))) << host.transcript();
  if (host.kind() == HostKind::Window) {
    // The server stays, the device has gone.
    EXPECT_EQ(a.ask(":ITLA:REG? 0x42;:SYST:ERR?").value_or("").rfind("-241,", 0), 0u);
  } else {
    EXPECT_TRUE(a.closedByServer());
  }
}

TEST_P(RemoteControl, AnotherAddressWithoutATokenIsRefused) {
  sim::SimProcess sim(kSimExe, kSimArgs);
  RemoteHost host(GetParam(), sim.port(), "0.0.0.0:0");
  const std::string why = "an address other than a loopback one needs an access token, and none is set";
  if (host.kind() == HostKind::Headless) {
    EXPECT_EQ(host.process().waitExit(kSettleBound), 1) << host.transcript();
    EXPECT_TRUE(contains(host.transcript(), why)) << host.transcript();
  } else {
    ASSERT_HOOK_READY(*host.window());
    EXPECT_TRUE(contains(host.transcript(), "remote control does not start on 0.0.0.0:0: " + why)) << host.transcript();
    GuiProcess& gui = host.process();
    ASSERT_TRUE(gui.command("tab Connection").ok);
    const auto widgets = gui.texts();
    EXPECT_TRUE(shows(widgets, "check", "Serve") && !shows(widgets, "label", "on 0.0.0.0:0")) << describe(widgets);
  }
  EXPECT_FALSE(host.address().has_value());
}

INSTANTIATE_TEST_SUITE_P(Hosts, RemoteControl, ::testing::Values(HostKind::Window, HostKind::Headless),
                         [](const auto& info) { return std::string(hostName(info.param)); });
