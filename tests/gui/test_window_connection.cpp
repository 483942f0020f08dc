// The Connection tab in the whole window against simulated devices, driven through
// its buttons: the widgets, the port menu, and the connect sequence as the window shows it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppContext.h"
#include "ConsoleDriver.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "Presets.h"
#include "PtyServer.h"
#include "TempDir.h"
#include "WindowConnection.h"
#include "WindowDevice.h"
#include "WindowList.h"
#include "session/ConnectionLogic.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using namespace lorvex::session::connection;
using lorvex::PortInfo;
using lorvex::gui::AppContext;
using lorvex::gui::ConsoleDriver;
using lorvex::gui::MainWindow;
using lorvex::gui::WindowConnection;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;
namespace keys = lorvex::keys;

// --- The tab in the window ---

namespace {

class ConnectionTabTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  MainWindow* window = nullptr;
  WindowConnection* tab = nullptr;
  std::mutex portsMutex;
  std::vector<PortInfo> ports;

  void SetUp() override {
    ctx.configuration.start();
    lorvex::session::addStartupParameters(ctx.parameters);
    ctx.listPorts = [this] {
      std::lock_guard lock(portsMutex);
      return ports;
    };
  }
  void build() {
    window = new MainWindow(ctx);
    window->setExitHook([](int) {});
    window->setShutdownWait(100ms);
    window->show();
    runPosted();
    window->buildTabs();
    runPosted();
    tab = dynamic_cast<WindowConnection*>(window->windowList().module("WindowConnection"));
    ASSERT_NE(tab, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(endLoops(ctx, 15s));
    delete window;
  }
  void setPorts(std::vector<PortInfo> list) {
    std::lock_guard lock(portsMutex);
    ports = std::move(list);
  }
  bool shown(QWidget* w) const { return !w->isHidden(); }
  QString status() const { return tab->statusLine()->text(); }
  void select(const std::string& port) {
    tab->portMenu()->setEditText(QString::fromStdString(port));
    emit tab->portMenu()->lineEdit()->textEdited(QString::fromStdString(port));
  }
  bool waitForPhase(WindowConnection::Phase phase, std::chrono::milliseconds limit = 40s) {
    return waitFor([&] { return tab->phase() == phase; }, limit);
  }
  bool waitForEnd(std::chrono::milliseconds limit = 40s) {
    return waitFor(
        [&] {
          const auto o = tab->lastOutcome();
          return o == WindowConnection::Outcome::Connected || o == WindowConnection::Outcome::Failed;
        },
        limit);
  }
  int living(const std::string& name) const {
    const auto names = ctx.threads.living();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
  }
  // Waits for a worker to end without applying what it posted, as on a loaded machine
  // where the GUI thread lags behind the workers.
  bool waitForWorkerEnd(const std::string& name, std::chrono::milliseconds limit = 40s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (living(name) > 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

// The test hook's answer to `state`, by key.
std::map<std::string, std::string> stateOf(const ConsoleDriver& driver) {
  std::map<std::string, std::string> values;
  for (const std::string& line : driver.stateLines()) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

bool listed(const std::string& list, const std::string& item) {
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

}  // namespace

TEST_F(ConnectionTabTest, PortMenuFollowsTheMachinesPortsAndPicksTheConfiguredOneOnce) {
  setPorts({{"COM10", "USB Serial Port"}, {"COM2", "Communications Port"}, {"COM4", "USB Serial Port"}});
  ctx.parameters.Add_Parameter(keys::USER_PORT, "com4");
  build();
  EXPECT_EQ(tab->menuEntries(), (std::vector<std::string>{"COM2", "COM4", "COM10"}));
  EXPECT_EQ(tab->selectedPort(), "COM4");
  EXPECT_TRUE(shown(tab->connectButton()));
  // Each entry shows what a person recognises beside the name.
  EXPECT_EQ(tab->portMenu()->itemText(0), "COM2  -  Communications Port");

  setPorts({});
  tab->set_portoptions();
  EXPECT_EQ(tab->menuEntries(), std::vector<std::string>{kNoPortsMessage});
  EXPECT_FALSE(shown(tab->connectButton()));

  setPorts({{"COM4", "USB Serial Port"}, {"COM7", "USB Serial Port"}});
  tab->set_portoptions();
  EXPECT_TRUE(shown(tab->connectButton()));
  // The configured port is looked for on the first fill only.
  EXPECT_EQ(tab->selectedPort(), "COM4");

  // A typed name stays while the list changes under it.
  select("/dev/ttyXYZ");
  setPorts({{"COM7", "USB Serial Port"}});
  tab->set_portoptions();
  EXPECT_EQ(tab->selectedPort(), "/dev/ttyXYZ");
}

TEST_F(ConnectionTabTest, WithNoPortAtStartConnectStaysUntilTheListFirstChangesAndEndsInThePortError) {
  build();
  EXPECT_EQ(tab->menuEntries(), std::vector<std::string>{kNoPortsMessage});
  EXPECT_TRUE(shown(tab->connectButton()));
  tab->connectButton()->click();
  ASSERT_TRUE(waitForEnd());
  runPosted();
  EXPECT_EQ(tab->lastOutcome(), WindowConnection::Outcome::Failed);
  EXPECT_TRUE(shown(tab->portErrorLine()));

  setPorts({{"/dev/ttyUSB0", "FT232R USB UART"}});
  tab->set_portoptions();
  setPorts({});
  tab->set_portoptions();
  EXPECT_FALSE(shown(tab->connectButton()));
}

TEST_F(ConnectionTabTest, AMissingPortNamedAtStartIsTriedAndShowsThePortErrorWithTheReason) {
  // Another port is there, but the one named on the command line is the one to try.
  setPorts({{"/dev/ttyS0", "ttyS0 (16550A)"}});
  const std::string missing = (dir.path() / "no-such-port").string();
  ctx.parameters.Add_Parameter(keys::USER_PORT, missing);
  ctx.parameters.Add_Parameter(keys::PORTOPTION, missing);
  build();
  EXPECT_EQ(tab->selectedPort(), missing);
  tab->connectButton()->click();
  ASSERT_TRUE(waitForEnd());
  runPosted();
  EXPECT_EQ(tab->lastOutcome(), WindowConnection::Outcome::Failed);
  EXPECT_TRUE(shown(tab->portErrorLine()));
  EXPECT_FALSE(shown(tab->deviceErrorLine()));
  EXPECT_TRUE(status().contains("no-such-port")) << status().toStdString();
  EXPECT_EQ(ctx.parameters.Get_Parameter(keys::Message).text(), "noconnectiontoport");
  EXPECT_TRUE(shown(tab->connectButton()));
  EXPECT_TRUE(tab->connectButton()->isEnabled());
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::Connected).isTrue());
}

TEST_F(ConnectionTabTest, ConnectsIdentifiesStartsAndDisconnectsALaser) {
  struct Case {
    const char* preset;
    const char* status;
    bool silkJump;
    const char* serial;
  } cases[] = {
      {"lxtr700", "No internet connection. No info if FW is current.", true, "LX70000123"},
      {"generic", "Not a Lorvex Device; Can not check firmware.", false, "AC123"},
  };
  build();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    sim::PtyServer server(sim::makeRegisterDevice(*sim::registerPreset(c.preset)));
    server.start();
    select(server.portPath());
    testing::internal::CaptureStdout();
    tab->connectButton()->click();
    // A second press while the first sequence runs starts nothing.
    tab->connectButton()->click();
    EXPECT_EQ(living("Connect"), 1);
    ASSERT_TRUE(waitForPhase(WindowConnection::Phase::Connected));
    ASSERT_TRUE(waitFor([&] { return status() == c.status; }, 5s)) << status().toStdString();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("No tab found for SilkJumpLXTR700"), std::string::npos) << out;
    EXPECT_EQ(ctx.ui.state("SilkJumpLXTR700"), c.silkJump);

    EXPECT_TRUE(ctx.parameters.Get_Parameter(keys::Connected).isTrue());
    EXPECT_EQ(ctx.configuration.get_config(keys::PORT), server.portPath());
    EXPECT_NE(lorvex::testing::readFile(ctx.configuration.file()).find("PORT=" + server.portPath() + " \n"),
              std::string::npos);
    EXPECT_TRUE(ctx.ui.state("Device"));
    EXPECT_TRUE(ctx.ui.state("Settings"));
    EXPECT_TRUE(ctx.ui.state("Sweep"));
    // The table is that of this device, also when it follows another within one pass of its loop.
    auto* device = dynamic_cast<lorvex::gui::WindowDevice*>(window->windowList().module("WindowDevice"));
    ASSERT_NE(device, nullptr);
    const auto rows = device->shownRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.second == c.serial; }));
    EXPECT_TRUE(shown(tab->disconnectButton()));
    EXPECT_FALSE(shown(tab->connectButton()));
    EXPECT_EQ(tab->portLabel()->text().toStdString(), server.portPath());
    EXPECT_FALSE(shown(tab->versionLine()));
    EXPECT_EQ(window->leftNotebook()->tabText(window->leftNotebook()->currentIndex()), "Connection");
    EXPECT_EQ(window->rightNotebook()->tabText(window->rightNotebook()->currentIndex()), "Graph");

    testing::internal::CaptureStdout();
    tab->disconnectButton()->click();
    ASSERT_TRUE(waitFor([&] { return status() == "Status: Disconnected"; }, 10s)) << status().toStdString();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ctx.router.connected());
    EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::Connected).isTrue());
    EXPECT_FALSE(ctx.ui.state("Device"));
    EXPECT_FALSE(ctx.ui.state("Settings"));
    EXPECT_FALSE(ctx.ui.state("SilkJumpLXTR700"));
    EXPECT_FALSE(ctx.ui.state("Sweep"));
    EXPECT_TRUE(ctx.ui.state("Graph"));
    EXPECT_TRUE(shown(tab->connectButton()));
    EXPECT_TRUE(shown(tab->portMenu()));
    EXPECT_FALSE(shown(tab->timerLine()));
    EXPECT_EQ(ctx.parameters.Get_Parameter(keys::Message).text(), "Closedserialconnection");
  }
}

TEST_F(ConnectionTabTest, DisconnectDuringIdentificationStopsTheSequenceAndTheNextConnectWorks) {
  build();
  sim::ServerOptions slow;
  slow.slowMs = 40;  // identification takes seconds
  sim::PtyServer server(sim::makeRegisterDevice(*sim::registerPreset("lxtr700")), slow);
  server.start();
  select(server.portPath());
  testing::internal::CaptureStdout();
  tab->connectButton()->click();
  ASSERT_TRUE(waitFor([&] { return shown(tab->disconnectButton()); }, 30s));
  tab->disconnectButton()->click();
  ASSERT_TRUE(waitForEnd());
  // The phase follows the status line: the disconnect's last change.
  ASSERT_TRUE(waitForPhase(WindowConnection::Phase::Disconnected, 30s));
  ASSERT_TRUE(waitFor([&] { return living("Connect") == 0; }, 30s));
  EXPECT_EQ(status(), "Status: Disconnected");
  EXPECT_EQ(tab->lastOutcome(), WindowConnection::Outcome::Failed);
  EXPECT_FALSE(ctx.router.connected());
  EXPECT_FALSE(ctx.ui.state("Device"));
  EXPECT_FALSE(ctx.ui.state("Settings"));
  EXPECT_TRUE(shown(tab->connectButton()));
  EXPECT_TRUE(tab->connectButton()->isEnabled());

  server.setSlowMs(0);
  tab->connectButton()->click();
  ASSERT_TRUE(waitForPhase(WindowConnection::Phase::Connected));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ctx.ui.state("Settings"));
}

TEST_F(ConnectionTabTest, APortUnpluggedDuringIdentificationEndsInTheWatchdogsDisconnect) {
  build();
  sim::ServerOptions unplugged;
  unplugged.vanishAfter = 30;  // gone in the middle of identification
  sim::PtyServer server(sim::makeRegisterDevice(*sim::registerPreset("lxtr700")), unplugged);
  server.start();
  select(server.portPath());
  testing::internal::CaptureStdout();
  tab->connectButton()->click();
  const QString terminated = QStringLiteral("Status Message: Connection Terminated Due to No Response\n");
  ASSERT_TRUE(waitFor([&] { return status().startsWith(terminated); }, 60s)) << status().toStdString();
  // The line after it tells a lost port from a silent device (broken into lines at blanks).
  EXPECT_EQ(status().mid(terminated.size()).replace('\n', ' ').toStdString(),
            "The port " + server.portPath() + " went away: check the cable or the USB adapter, then connect again.");
  ASSERT_TRUE(waitForPhase(WindowConnection::Phase::Disconnected, 10s));
  runPosted();
  EXPECT_FALSE(ctx.router.connected());
  EXPECT_FALSE(ctx.ui.state("Device"));
  EXPECT_TRUE(shown(tab->connectButton()));

  sim::PtyServer next(sim::makeRegisterDevice(*sim::registerPreset("lxtr700")));
  next.start();
  select(next.portPath());
  tab->connectButton()->click();
  ASSERT_TRUE(waitForPhase(WindowConnection::Phase::Connected));
  testing::internal::GetCapturedStdout();
}

// The hook reports what the window shows: a sequence that has ended on its worker
// while the GUI thread has not yet applied its changes is not yet connected (or
// disconnected) for the hook, and the plot's stand-in point is no reading.
TEST_F(ConnectionTabTest, TheHooksStateFollowsTheAppliedWidgetsNotTheWorkers) {
  build();
  auto* driver = new ConsoleDriver(*window);

  ctx.series.AddData(1.0, {{"power(dBm)", 10.0}});
  EXPECT_EQ(stateOf(*driver)["graph-points"], "0");
  runPosted();

  sim::PtyServer server(sim::makeRegisterDevice(*sim::registerPreset("icr")));
  server.start();
  select(server.portPath());
  testing::internal::CaptureStdout();
  tab->connectButton()->click();
  ASSERT_TRUE(waitForWorkerEnd("Connect"));
  auto s = stateOf(*driver);
  EXPECT_EQ(s["connection"], "connecting") << s["shown"];
  EXPECT_EQ(tab->lastOutcome(), WindowConnection::Outcome::Running);
  runPosted();
  s = stateOf(*driver);
  EXPECT_EQ(s["connection"], "connected");
  EXPECT_TRUE(listed(s["shown"], "disconnect")) << s["shown"];
  EXPECT_FALSE(listed(s["shown"], "connect")) << s["shown"];
  EXPECT_EQ(s["status"], "Detected ICR control board");
  EXPECT_TRUE(listed(s["tabs"], "DeviceID")) << s["tabs"];
  EXPECT_EQ(tab->lastOutcome(), WindowConnection::Outcome::Connected);

  tab->disconnectButton()->click();
  ASSERT_TRUE(waitForWorkerEnd("Disconnect"));
  s = stateOf(*driver);
  EXPECT_EQ(s["connection"], "connected") << s["shown"];
  runPosted();
  s = stateOf(*driver);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s["connection"], "disconnected");
  EXPECT_TRUE(listed(s["shown"], "connect")) << s["shown"];
  EXPECT_EQ(s["status"], "Status: Disconnected");
  EXPECT_FALSE(listed(s["tabs"], "DeviceID")) << s["tabs"];
}

TEST_F(ConnectionTabTest, OnWindowsAConfiguredPortInLowerCaseIsTheListedComPort) {
  ctx.portNaming = PortNaming::Windows;
  setPorts({{"COM4", "USB Serial Port"}, {"COM2", "USB Serial Port"}});
  ctx.portExists = [](const std::string& name) {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper == "COM2" || upper == "COM4";
  };
  ctx.parameters.Add_Parameter(keys::USER_PORT, "com4");
  build();
  EXPECT_EQ(tab->menuEntries(), (std::vector<std::string>{"COM2", "COM4"}));
  EXPECT_EQ(tab->selectedPort(), "COM4");

  // A typed name in lower case is that port too, and stays one entry.
  select("com2");
  EXPECT_EQ(tab->selectedPort(), "COM2");
  tab->set_portoptions();
  runPosted();
  EXPECT_EQ(tab->menuEntries(), (std::vector<std::string>{"COM2", "COM4"}));
}

// --- The connect and disconnect sequences against the Device loop ---

namespace {

// The Connection tab with a stand-in for the DeviceID tab and no "Device" loop, so
// DEVICEPOPULATED stays as the sequences leave it.
class ConnectionSequenceTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  std::unique_ptr<WindowConnection> tab;

  void SetUp() override {
    ctx.configuration.start();
    lorvex::session::addStartupParameters(ctx.parameters);
    // No port ever shows, so the watchdog never changes the menu (nor hides Connect).
    ctx.listPorts = [] { return std::vector<PortInfo>{}; };
    ctx.portExists = [](const std::string&) { return false; };
    WindowConnection::Timing timing;
    timing.populatedLimit = 300ms;  // nobody fills the table here
    tab = std::make_unique<WindowConnection>(ctx, timing);
    tab->init(&book, true);
    auto* device = new QWidget;
    book.addTab(device, QStringLiteral("DeviceID"));
    ctx.ui.register_("Device", &book, device);
    runPosted();
  }
  void TearDown() override {
    EXPECT_TRUE(endLoops(ctx, 15s));
    tab.reset();
  }
  bool waitForPhase(WindowConnection::Phase phase) {
    return waitFor([&] { return tab->phase() == phase; }, 40s);
  }
};

}  // namespace

// The Device loop builds its table when it saw the tab hidden or finds DEVICEPOPULATED
// false. A disconnect and the next connect can both fall between two of its passes, so
// every connect and the disconnect must clear the flag, or the table of the device
// before stays (a laser's rows for an ICR board).
TEST_F(ConnectionSequenceTest, EveryConnectAndTheDisconnectAskForANewDeviceTable) {
  for (const char* preset : {"icr", "analog", "lxtr700"}) {
    SCOPED_TRACE(preset);
    sim::PtyServer server(sim::makeRegisterDevice(*sim::registerPreset(preset)));
    server.start();
    const QString port = QString::fromStdString(server.portPath());
    tab->portMenu()->setEditText(port);
    emit tab->portMenu()->lineEdit()->textEdited(port);
    testing::internal::CaptureStdout();
    ctx.parameters.Add_Parameter(keys::DEVICEPOPULATED, true);  // the table of the device before
    tab->connectButton()->click();
    ASSERT_TRUE(waitForPhase(WindowConnection::Phase::Connected));
    EXPECT_TRUE(ctx.ui.state("Device"));
    EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue());

    ctx.parameters.Add_Parameter(keys::DEVICEPOPULATED, true);
    tab->disconnectButton()->click();
    ASSERT_TRUE(waitForPhase(WindowConnection::Phase::Disconnected));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue());
  }
}
