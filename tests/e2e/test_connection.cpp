// The Connection tab driven through the test hook against simulated devices: the
// connect sequence for each device family, disconnect and reconnect, and the two
// early ends (no port, no device).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

// The widgets each look shows, and those it hides.
const std::vector<std::string> kDisconnectedLook = {"connect", "port-menu", "instruction1"};
const std::vector<std::string> kConnectedLook = {"disconnect", "port-label", "instruction2", "timer"};
const std::vector<std::string> kErrorLines = {"port-error", "device-error"};

void expectShown(const HookState& s, const std::vector<std::string>& widgets, bool shown, const char* when) {
  for (const auto& w : widgets) EXPECT_EQ(s.listed("shown", w), shown) << w << " " << when << "\n" << s.describe();
}

// The connect sequence of a laser ends on the firmware status. Its wording depends on
// the update server (unreachable here), so accept any of its forms but none of the
// texts the sequence shows on its way.
bool isFirmwareStatus(const std::string& status) {
  for (const char* done : {"No internet connection.", "Lorvex Device.", "Not a Lorvex Device;"})
    if (status.rfind(done, 0) == 0) return true;
  return status.rfind("Status: ", 0) == 0 && status.size() > 8;
}

// The update server's answer comes after "connected", which does not wait for it.
HookState withFirmwareStatus(GuiProcess& gui) {
  return gui.waitForState([](const HookState& st) { return isFirmwareStatus(st["status"]); }, kSettleBound);
}

// The status line as one line: the hook shows its line breaks as \n, and the
// console breaks its longer texts into lines.
std::string oneLine(std::string status) {
  for (std::size_t at; (at = status.find("\\n")) != std::string::npos;) status.replace(at, 2, " ");
  return status;
}

// `text` with "<port>" standing for `port`.
std::string withPort(std::string text, const std::string& port) {
  if (const auto at = text.find("<port>"); at != std::string::npos) text.replace(at, 6, port);
  return text;
}

// The chassis password of the environment; empty is none (and hides one the tests run with).
std::map<std::string, std::string> chassisPassword(const char* password) {
  return {{"LORVEX_COBRITEPASSWORD", password}};
}

}  // namespace

// One laser through a whole session: connect at a rate other than the first one
// tried, check what the connect leaves behind, disconnect, connect again.
TEST(ConnectionTab, LaserSessionConnectDisconnectReconnect) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--baud", "57600"});
  Console c;
  ASSERT_HOOK_READY(c);

  const auto start = c.gui.state();
  ASSERT_TRUE(isDisconnected(start)) << start.describe() << c.gui.transcript();
  expectShown(start, kDisconnectedLook, true, "at start");
  expectShown(start, kConnectedLook, false, "at start");
  expectShown(start, kErrorLines, false, "at start");
  EXPECT_TRUE(start.listed("shown", "version")) << start.describe();
  EXPECT_TRUE(start.listed("tabs", "Connection")) << start.describe();
  EXPECT_FALSE(start.listed("tabs", "DeviceID")) << start.describe();

  auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  expectShown(s, kConnectedLook, true, "when connected");
  expectShown(s, kDisconnectedLook, false, "when connected");
  expectShown(s, kErrorLines, false, "when connected");
  // Hidden from the first connect until the console restarts.
  EXPECT_FALSE(s.listed("shown", "version")) << s.describe();
  EXPECT_EQ(s["port-label"], sim.port());
  for (const char* tab : {"Connection", "DeviceID", "Settings", "Graph"})
    EXPECT_TRUE(s.listed("tabs", tab)) << tab << "\n" << s.describe();
  EXPECT_EQ(s["current"], "Connection,Graph");
  EXPECT_EQ(s["timer"].rfind("Connection active = ", 0), 0u) << s.describe();
  EXPECT_TRUE(isFirmwareStatus(withFirmwareStatus(c.gui)["status"])) << c.gui.transcript();
  EXPECT_NE(c.configurationText().find("PORT=" + sim.port() + " \n"), std::string::npos) << c.configurationText();

  s = c.gui.waitForState([](const HookState& st) { return st.number("graph-points") > 0; }, kSettleBound);
  EXPECT_GT(s.number("graph-points"), 0) << s.describe() << c.gui.transcript();
  // The data log and the communication log both get written while connected.
  EXPECT_TRUE(eventually([&] { return !c.nonEmptyLog("DATA_").empty(); }, kSettleBound)) << c.gui.transcript();
  EXPECT_TRUE(eventually([&] { return !c.nonEmptyLog("COMS_").empty(); }, kSettleBound)) << c.gui.transcript();

  const auto press = c.gui.command("disconnect");
  ASSERT_TRUE(press.ok) << press.error << "\n" << c.gui.transcript();
  // The activity line follows on the watchdog's next pass.
  s = c.gui.waitForState([](const HookState& st) { return isDisconnected(st) && st["activity"] == kClosedActivity; },
                         kSettleBound);
  ASSERT_TRUE(isDisconnected(s)) << s.describe() << c.gui.transcript();
  EXPECT_EQ(s["activity"], kClosedActivity) << s.describe();
  EXPECT_EQ(s["status"], "Status: Disconnected") << s.describe();
  expectShown(s, kDisconnectedLook, true, "after disconnect");
  expectShown(s, kConnectedLook, false, "after disconnect");
  EXPECT_FALSE(s.listed("shown", "version")) << s.describe();
  EXPECT_FALSE(s.listed("tabs", "DeviceID")) << s.describe();
  EXPECT_FALSE(s.listed("tabs", "Settings")) << s.describe();
  EXPECT_TRUE(s.listed("tabs", "Graph")) << s.describe();

  s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << "second connect\n" << s.describe() << c.gui.transcript();
  EXPECT_TRUE(s.listed("tabs", "DeviceID")) << s.describe();
  EXPECT_TRUE(s.listed("tabs", "Settings")) << s.describe();
  EXPECT_TRUE(isFirmwareStatus(withFirmwareStatus(c.gui)["status"])) << c.gui.transcript();
}

namespace {

struct DeviceKind {
  const char* name;
  std::vector<std::string> simArgs;
  const char* configuration;  // Configuration.txt before the start, or ""
  const char* status;         // the status the connect ends on; nullptr: the firmware status
  bool deviceTab;             // DeviceID shown
  bool settingsTab;           // Settings shown (lasers only)
  const char* portLabel;      // what the port label adds to the port
  std::map<std::string, std::string> env{};
};

// The chassis answers only with its password, which comes from the configuration or
// the environment.
const DeviceKind kKinds[] = {
    {"LaserInChassis",
     {"--profile", "chassis-dx"},
     "COBRITEPASSWORD=lorvexab \n",
     nullptr,
     true,
     true,
     " via a CoBrite DX chassis, slot 1",
     chassisPassword("")},
    {"LaserInChassisPasswordFromEnvironment",
     {"--profile", "chassis-idp"},
     "",
     nullptr,
     true,
     true,
     " via a CoBrite IDP chassis, slot 1",
     chassisPassword("lorvexab")},
    {"IcrBoard", {"--profile", "icr"}, "", "Detected ICR control board", true, false, ""},
    {"AnalogArray", {"--profile", "analog"}, "", "Detected Analog Array", true, false, ""},
    {"TextDevice", {"--profile", "text"}, "", "Detected LXAM1xx", false, false, ""},
};

void PrintTo(const DeviceKind& k, std::ostream* os) { *os << k.name; }

class DeviceKinds : public ::testing::TestWithParam<DeviceKind> {};

}  // namespace

TEST_P(DeviceKinds, ConnectEndsConnectedWithTheFittingStatusAndTabs) {
  const auto& kind = GetParam();
  sim::SimProcess sim(kSimExe, kind.simArgs);
  Console c(kind.configuration, {}, kind.env);
  ASSERT_HOOK_READY(c);

  const auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  if (kind.status) {
    EXPECT_EQ(s["status"], kind.status) << s.describe();
  } else {
    EXPECT_TRUE(isFirmwareStatus(withFirmwareStatus(c.gui)["status"])) << c.gui.transcript();
  }
  EXPECT_EQ(s.listed("tabs", "DeviceID"), kind.deviceTab) << s.describe();
  EXPECT_EQ(s.listed("tabs", "Settings"), kind.settingsTab) << s.describe();
  // Only a laser is swept: never a board or the text device.
  EXPECT_EQ(s.listed("tabs", "Sweep"), kind.settingsTab) << s.describe();
  expectShown(s, kConnectedLook, true, "when connected");
  expectShown(s, kErrorLines, false, "when connected");
  EXPECT_EQ(s["port-label"], sim.port() + kind.portLabel) << s.describe();
  EXPECT_NE(c.configurationText().find("PORT=" + sim.port() + " \n"), std::string::npos) << c.configurationText();
}

INSTANTIATE_TEST_SUITE_P(Connect, DeviceKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct EarlyEnd {
  const char* name;
  std::vector<std::string> simArgs;  // empty: no simulator, a port path that does not exist
  const char* errorLine;             // shown; nullptr: neither error line
  const char* otherErrorLine;        // hidden
  const char* message;               // on the activity line
  const char* status;                // the status line as one line ("<port>": the port); nullptr: not checked
};

const EarlyEnd kEarlyEnds[] = {
    {"MissingPort", {}, "port-error", "device-error", "no connection to port", nullptr},
    // Discovery walks every rate, then asks for a chassis: several seconds.
    {"SilentDevice",
     {"--profile", "lxtr700", "--silent"},
     "device-error",
     "port-error",
     "port closed after no connection with device",
     "Status Message: No device answered on <port> at any rate from 9600 to 115200 baud; check the cable, the power "
     "and the port."},
    // The chassis answers, but no password is set: neither the port nor the device is at fault.
    {"ChassisWithoutPassword",
     {"--profile", "chassis-idp"},
     nullptr,
     "port-error",
     "No CoBrite password set",
     "Status Message: No CoBrite password set: add the line COBRITEPASSWORD=<password> to Configuration.txt"},
};

void PrintTo(const EarlyEnd& e, std::ostream* os) { *os << e.name; }

class EarlyEnds : public ::testing::TestWithParam<EarlyEnd> {};

}  // namespace

TEST_P(EarlyEnds, ConnectShowsTheErrorAndStaysDisconnected) {
  const auto& e = GetParam();
  std::unique_ptr<sim::SimProcess> sim;
  std::string port = "/dev/lorvex-no-such-port";
  if (!e.simArgs.empty()) {
    sim = std::make_unique<sim::SimProcess>(kSimExe, e.simArgs);
    port = sim->port();
  }
  Console c("", {}, chassisPassword(""));
  ASSERT_HOOK_READY(c);

  const auto press = c.selectAndConnect(port);
  ASSERT_TRUE(press.ok) << press.error << "\n" << c.gui.transcript();
  const std::string activity = activityLine(e.message);
  const auto s = c.gui.waitForState(
      [&](const HookState& st) { return isDisconnected(st) && st["activity"] == activity; }, kConnectBound);
  ASSERT_TRUE(isDisconnected(s)) << s.describe() << c.gui.transcript();
  EXPECT_EQ(s["activity"], activity) << s.describe() << c.gui.transcript();
  if (e.errorLine) {
    EXPECT_TRUE(s.listed("shown", e.errorLine)) << s.describe();
  } else {
    expectShown(s, kErrorLines, false, "without an error line");
  }
  EXPECT_FALSE(s.listed("shown", e.otherErrorLine)) << s.describe();
  if (e.status) {
    EXPECT_EQ(oneLine(s["status"]), withPort(e.status, port)) << s.describe();
  }
  expectShown(s, kDisconnectedLook, true, "after the failed connect");
  expectShown(s, kConnectedLook, false, "after the failed connect");
  EXPECT_FALSE(s.listed("tabs", "DeviceID")) << s.describe();
  // Only a port that opened is remembered.
  EXPECT_EQ(c.configurationText().find("PORT=" + port), std::string::npos) << c.configurationText();
}

INSTANTIATE_TEST_SUITE_P(Connect, EarlyEnds, ::testing::ValuesIn(kEarlyEnds),
                         [](const auto& info) { return std::string(info.param.name); });
