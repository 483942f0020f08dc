// The connect and disconnect sequences and the watchdog without a window: the
// console's core objects against simulated devices on pseudo-terminals, with a view
// that records what the tab would show.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ChassisDevice.h"
#include "EnvSetting.h"
#include "Presets.h"
#include "PtyServer.h"
#include "ScpiDevice.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "https/Pages.h"
#include "link/SerialPort.h"
#include "link/SimPortFolder.h"
#include "session/ConnectSequence.h"
#include "session/ConnectionLogic.h"
#include "session/ConnectionReport.h"
#include "session/ConnectionWatchdog.h"
#include "session/CoreContext.h"
#include "session/StartupParameters.h"
#include "state/PageFetcher.h"
#include "state/ParameterKeys.h"
#include "state/VersionCheck.h"
#include "state/WorkerGroup.h"

using namespace std::chrono_literals;
using lorvex::WorkerGroup;
using lorvex::session::ConnectFailure;
using lorvex::session::ConnectionReport;
using lorvex::session::ConnectionWatchdog;
using lorvex::session::ConnectOutcome;
using lorvex::session::ConnectResult;
using lorvex::session::ConnectSequence;
using lorvex::session::CoreContext;
using lorvex::testing::EnvSetting;
using lorvex::testing::waitUntil;
namespace keys = lorvex::keys;

namespace {

// What the tab would show, as lines in the order reported (a report's changes in the
// order they apply), and what the sequence asked of the other tabs.
class RecordingView {
 public:
  // The view keeps a reference to the store, so the store must outlive it. Rig ensures this by
  // declaring ctx before view.
  explicit RecordingView(lorvex::Parameters& p) : p_(p) {}

  // A report carries optional parts, and those present become lines in the fixed order of these
  // tests. One report with both a status and an activity gives two lines, the status first. The
  // function is called from worker threads as well as from the test's own.
  void record(const ConnectionReport& r) {
    if (r.connectStarted) add("connect started");
    // The part is an optional bool, so it has three states: absent adds nothing, true adds the
    // plain look, and false adds the look that leaves the reason in the status line.
    if (r.disconnected) add(*r.disconnected ? "disconnected look" : "disconnected look, reason kept");
    if (r.connected) add("connected look " + *r.connected);
    if (r.attempt) add("attempt " + *r.attempt);
    if (r.portError) add("port error");
    if (r.deviceError) add("device error");
    if (r.status) add("status " + *r.status);
    if (r.activity) add("activity " + *r.activity);
    if (r.timer) add("timer " + *r.timer);
    if (r.connectEnded) {
      {
        // The inner block gives the lock back before add() is called. add() takes the same mutex,
        // which is not recursive, so holding it here would deadlock.
        std::lock_guard lock(mutex_);
        result_ = *r.connectEnded;
      }
      add("connect ended");
      // The counter goes up last. A test that waits for connectsEnded == 1 can then rely on the
      // result and the "connect ended" line being in place already.
      ++connectsEnded;
    }
    if (r.disconnectEnded) {
      add("disconnect ended");
      ++disconnectsEnded;
    }
  }
  // The callback holds a plain pointer to this view, so the view has to live as long as whoever
  // reports through it.
  lorvex::session::ReportSink<ConnectionReport> sink() {
    return [this](const ConnectionReport& r) { record(r); };
  }
  lorvex::session::ConnectionTabs tabs() {
    lorvex::session::ConnectionTabs t;
    t.enable = [this](const std::string& name) {
      // The line is recorded before the flag is set, and the flag is set inside the call itself. A
      // connect that enables Device therefore finds the table filled when it starts to wait,
      // unless fillDeviceTable was switched off.
      add("enable " + name);
      // Stands in for the Device loop, which fills its table once the tab shows.
      if (name == "Device" && fillDeviceTable) p_.Add_Parameter(keys::DEVICEPOPULATED, true);
    };
    t.disable = [this](const std::string& name) { add("disable " + name); };
    t.activate = [this](const std::string& name) { add("activate " + name); };
    t.updateDevice = [this] { add("update device"); };
    return t;
  }

  // Returns a copy made under the lock, so a test can walk the lines while workers go on adding to
  // the original.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Compares whole lines, not beginnings. "connected look X" is not found when the recorded line
  // is "connected look X (simulated laser)", and the tests on port labels depend on that.
  bool saw(const std::string& line) const {
    const auto l = lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // Walks from the newest line back to the first one that starts with "status ", and cuts off
  // those 7 characters. The result is empty when no status has been reported since the last
  // clear().
  std::string lastStatus() const {
    const auto l = lines();
    for (auto it = l.rbegin(); it != l.rend(); ++it)
      if (it->rfind("status ", 0) == 0) return it->substr(7);
    return {};
  }
  ConnectResult result() const {
    std::lock_guard lock(mutex_);
    return result_;
  }
  // Drops the lines alone. The result and both counters stay, so the second connect on a rig is
  // awaited with connectsEnded == 2 and not 1.
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  // These three are atomic because the test reads or sets them without the mutex while workers are
  // running.
  std::atomic<bool> fillDeviceTable{true};
  std::atomic<int> connectsEnded{0};
  std::atomic<int> disconnectsEnded{0};

 private:
  void add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  lorvex::Parameters& p_;
  // Guards lines_ and result_. It is mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  ConnectResult result_;
};

// The console's objects with one connect sequence on them.
struct Rig {
  // The order of the members matters. ctx is built on the folder's path, view on ctx.parameters
  // and workers on ctx.threads. Destruction runs the other way round, so the sequence goes first
  // and the folder last.
  lorvex::testing::TempDir dir;
  CoreContext ctx{dir.path()};
  RecordingView view{ctx.parameters};
  WorkerGroup workers{ctx.threads};
  std::unique_ptr<ConnectSequence> sequence;

  // Takes the options by value because it changes them: disconnectSettle becomes zero whatever the
  // caller passed, so the tests' disconnects spend no time settling. The configuration and the
  // startup parameters are set up before the sequence exists, so it finds a filled store.
  explicit Rig(ConnectSequence::Options options = {}) {
    ctx.configuration.start();
    lorvex::session::addStartupParameters(ctx.parameters);
    options.timing.disconnectSettle = 0ms;
    sequence = std::make_unique<ConnectSequence>(ctx, view.sink(), view.tabs(), workers, options);
  }
  ~Rig() {
    // The workers use the sequence: they end (bounded) before it goes.
    workers.stop();
    // An EXPECT, since a fatal assertion returns from its function and cannot be used in a
    // destructor. A worker that outlasts the 30 seconds is reported as a failure and the teardown
    // continues.
    EXPECT_TRUE(workers.waitIdle(30s));
    // The link is closed after the wait, so no worker that ended in time loses it in the middle of
    // an exchange.
    ctx.router.ITLADisconnect();
  }
  // The store drops blanks from this text, so expectations are written without them: "Closed
  // serial connection" reads back as "Closedserialconnection".
  std::string message() const { return ctx.parameters.Get_Parameter(keys::Message).toString(); }
};

// The name must be one that registerPreset knows, because its result is dereferenced directly.
std::unique_ptr<sim::Device> registerDevice(const char* preset) {
  return sim::makeRegisterDevice(*sim::registerPreset(preset));
}

// A status text as one line: the sequence breaks its longer texts into lines.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Length of the longest line, line breaks not counted. For "ab\ncde" the loop finds the break at 2
// and records 2, then start is 3, and the return compares that with 6 - 3 = 3 and gives 3. The
// text after the last break is measured only in the return, which also covers a text with no break
// at all.
std::size_t longestLine(const std::string& text) {
  std::size_t longest = 0, start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    longest = std::max(longest, end - start);
  return std::max(longest, text.size() - start);
}

// `text` with "<port>" standing for `port`.
std::string withPort(std::string text, const std::string& port) {
  // The 6 is the length of "<port>". Just the first occurrence is replaced, and a text without the
  // mark comes back unchanged.
  if (const auto at = text.find("<port>"); at != std::string::npos) text.replace(at, 6, port);
  return text;
}

}  // namespace

// One row for each kind of ending. The device is given as a factory and not as an object, because
// each server takes ownership of the device it simulates.
TEST(ConnectSequence, EachKindOfPortAndDeviceEndsAsTheTabShowsIt) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<sim::Device>()> device;  // null: no port at all
    bool silent;
    ConnectOutcome outcome;
    ConnectFailure failure;
    const char* status;                 // the status line at the end, as one line ("<port>": the port)
    const char* message;                // Message at the end (the store drops blanks)
    std::vector<const char*> shown;     // lines the view must have seen
    std::vector<const char*> notShown;  // and must not
    bool connected;                     // the store's Connected
    bool connectionmade;                // the watchdog checks the link
  } cases[] = {
      {"port missing",
       nullptr,
       false,
       ConnectOutcome::Failed,
       ConnectFailure::PortNotOpened,
       nullptr,
       "noconnectiontoport",
       {"port error"},
       {"device error", "enable Device"},
       false,
       false},
      {"device silent",
       [] { return registerDevice("lxtr700"); },
       true,
       ConnectOutcome::Failed,
       ConnectFailure::NoDevice,
       "Status Message: No device answered on <port> at any rate from 9600 to 115200 baud; check the cable, the "
       "power and the port.",
       "portclosedafternoconnectionwithdevice",
       {"device error"},
       {"port error", "enable Device"},
       false,
       false},
      {"laser",
       [] { return registerDevice("lxtr700"); },
       false,
       ConnectOutcome::Connected,
       ConnectFailure::None,
       "No internet connection. No info if FW is current.",
       nullptr,
       {"enable Device", "update device", "enable Settings", "enable SilkJumpLXTR700", "enable CLI", "enable FWUpgrade",
        "enable Communication", "enable Graph", "activate Connection"},
       {"enable ICR"},
       true,
       true},
      {"generic laser",
       [] { return registerDevice("generic"); },
       false,
       ConnectOutcome::Connected,
       ConnectFailure::None,
       "Not a Lorvex Device; Can not check firmware.",
       nullptr,
       {"enable Device", "enable Settings"},
       {"enable SilkJumpLXTR700"},
       true,
       true},
      {"ICR board",
       [] { return registerDevice("icr"); },
       false,
       ConnectOutcome::Connected,
       ConnectFailure::None,
       "Detected ICR control board",
       nullptr,
       {"enable ICR", "enable Device"},
       {"enable Settings", "update device"},
       true,
       true},
      {"analog array",
       [] { return registerDevice("analog"); },
       false,
       ConnectOutcome::Connected,
       ConnectFailure::None,
       "Detected Analog Array",
       nullptr,
       {"enable AnalogArray", "enable Device"},
       {"enable Settings"},
       true,
       true},
      {"text device",
       [] { return std::make_unique<sim::ScpiDevice>(sim::ScpiConfig{}); },
       false,
       ConnectOutcome::Connected,
       ConnectFailure::None,
       "Detected LXAM1xx",
       nullptr,
       {"enable LXAM1xx"},
       {"enable Device"},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    std::unique_ptr<sim::PtyServer> server;
    // A path inside the rig's own new folder, where nothing has that name, so opening it has to
    // fail. Rows with a device replace it by the server's port.
    std::string port = (rig.dir.path() / "no-such-port").string();
    if (c.device) {
      sim::ServerOptions options;
      options.silent = c.silent;
      server = std::make_unique<sim::PtyServer>(c.device(), options);
      server->start();
      port = server->portPath();
    }
    // The capture lasts until the workers are idle, so what they print after the connect is caught
    // as well. googletest allows one capture at a time, so it must be fetched before the next row
    // starts another.
    testing::internal::CaptureStdout();
    // Called this way the sequence runs on the test's own thread and hands back its result. The
    // tests that must act in the middle of a connect use claim() and startConnect() instead.
    const ConnectResult r = rig.sequence->action_connect(port);
    // A laser's firmware check answers after the connect has ended.
    EXPECT_TRUE(rig.workers.waitIdle(30s));
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_FALSE(r.stoppedByDisconnect);
    // The outcome is delivered twice, as the return value and in the report that ends the connect.
    // Both must agree, since a caller of startConnect() gets the report alone.
    EXPECT_EQ(rig.view.result().outcome, c.outcome);
    EXPECT_FALSE(rig.sequence->connecting());
    EXPECT_TRUE(rig.view.saw("attempt " + port));
    if (c.status) {
      EXPECT_EQ(oneLine(rig.view.lastStatus()), withPort(c.status, port));
      // Measured on the text as reported. After oneLine() the breaks would be gone and each longer
      // message would count as one long line.
      EXPECT_LE(longestLine(rig.view.lastStatus()), 70u) << rig.view.lastStatus();
    } else if (!c.device) {
      // Why the port would not open, with its name.
      EXPECT_NE(rig.view.lastStatus().find("no-such-port"), std::string::npos) << rig.view.lastStatus();
    }
    if (c.message) {
      EXPECT_EQ(rig.message(), c.message);
    }
    for (const char* line : c.shown) EXPECT_TRUE(rig.view.saw(line)) << line;
    for (const char* line : c.notShown) EXPECT_FALSE(rig.view.saw(line)) << line;
    // The two flags are separate. The text device ends as connected with the store's Connected
    // false and connectionmade() true, so the watchdog checks its link although Connected says
    // otherwise.
    EXPECT_EQ(rig.ctx.parameters.Get_Parameter(keys::Connected).isTrue(), c.connected);
    EXPECT_EQ(rig.sequence->connectionmade(), c.connectionmade);
    if (c.outcome == ConnectOutcome::Connected) {
      EXPECT_TRUE(rig.view.saw("connected look " + port));
      // The port is remembered for the next start.
      EXPECT_EQ(rig.ctx.configuration.get_config(keys::PORT), port);
      EXPECT_EQ(rig.sequence->COMport(), port);
    } else {
      EXPECT_FALSE(rig.view.saw("connected look " + port));
    }
  }
}

TEST(ConnectSequence, APublishedSimulatorPortIsMarkedWhereAPersonReadsItAndStoredPlain) {
  ConnectSequence::Options options;
  // With this reach the connect ends once the link is open, without identifying the device. The
  // labels under test are already shown by then.
  options.reach = ConnectSequence::Reach::Open;
  Rig rig(options);
  // The folder the console looks in for published ports, as lorvex-sim's users set it.
  const std::string folder = (rig.dir.path() / "sims").string();
  const EnvSetting simDir(lorvex::simfolder::kFolderVariable, folder);
  sim::ServerOptions published;
  published.publishAs = "laser";
  published.publishDir = folder;
  sim::PtyServer simulator(registerDevice("lxtr700"), published);
  simulator.start();
  // An empty link means that publishing failed. Stopping here gives the simulator's own reason,
  // where the label check further down would merely show an unmarked port.
  ASSERT_FALSE(simulator.publishedLink().empty()) << simulator.publishProblem();
  // Served the same way beside it, but not published: nothing marks it.
  sim::PtyServer unpublished(registerDevice("lxtr700"));
  unpublished.start();

  struct Case {
    const std::string port;
    const std::string shown;
  } cases[] = {
      {simulator.portPath(), simulator.portPath() + " (simulated laser)"},
      {unpublished.portPath(), unpublished.portPath()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Both ports are connected on the same rig, so the first one's lines are removed before the
    // second is checked.
    rig.view.clear();
    testing::internal::CaptureStdout();
    const ConnectResult r = rig.sequence->action_connect(c.port);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.outcome, ConnectOutcome::Connected);
    // Because saw() compares the whole line, this also proves for the unpublished port that
    // nothing was added after its path.
    EXPECT_TRUE(rig.view.saw("connected look " + c.shown)) << ::testing::PrintToString(rig.view.lines());
    EXPECT_TRUE(rig.view.saw("status Status Message: Connected to port " + c.shown));
    // What opens the port again keeps the path alone.
    EXPECT_EQ(rig.ctx.parameters.Get_Parameter(keys::PORT).text(), c.port);
    EXPECT_EQ(rig.ctx.configuration.get_config(keys::PORT), c.port);
    EXPECT_EQ(rig.sequence->COMport(), c.port);
    // Frees the link, so that the next round connects from a disconnected state.
    rig.sequence->action_disconnect(true);
  }
}

// Through a chassis the sequence says what its login lacked, takes the password from
// the environment before the configuration, and names the chassis and the slot where
// the port is shown. The password itself is never shown.
TEST(ConnectSequence, AChassisLoginSaysWhatItLackedAndTheConnectionNamesChassisAndSlot) {
  // Expected texts are written as one line and compared through oneLine(), so they do not depend
  // on where the sequence breaks them.
  const std::string noPassword =
      "Status Message: No CoBrite password set: add the line COBRITEPASSWORD=<password> to Configuration.txt";
  const std::string refused =
      "Status Message: Could not connect The CoBrite chassis refused the login: check the password "
      "(LORVEX_COBRITEPASSWORD if set, else the line COBRITEPASSWORD=<password> in Configuration.txt).";
  struct Case {
    const char* what;
    sim::ChassisKind kind;
    // The slots that hold a laser. In the rows that connect, the label names the first one listed:
    // {2, 3, 4} gives "slot 2" and {1, 2, 3, 4} gives "slot 1".
    std::vector<int> slots;
    std::optional<std::string> configured;   // COBRITEPASSWORD of Configuration.txt
    std::optional<std::string> environment;  // LORVEX_COBRITEPASSWORD
    ConnectFailure failure;
    std::string status;  // as one line; for a connection, the port label after the port
    bool portError;
  } cases[] = {
      {"no password anywhere",
       sim::ChassisKind::Idp,
       {1, 2, 3, 4},
       {},
       {},
       ConnectFailure::NoPassword,
       noPassword,
       false},
      {"an empty environment variable is none",
       sim::ChassisKind::Idp,
       {1, 2, 3, 4},
       {},
       "",
       ConnectFailure::NoPassword,
       noPassword,
       false},
      {"a wrong password",
       sim::ChassisKind::Dx,
       {1, 2, 3, 4},
       "wrongpwd",
       {},
       ConnectFailure::OpenRefused,
       refused,
       true},
      {"the configured password",
       sim::ChassisKind::Dx,
       {2, 3, 4},
       "lorvexab",
       {},
       ConnectFailure::None,
       " via a CoBrite DX chassis, slot 2",
       false},
      {"the environment's password",
       sim::ChassisKind::Idp,
       {1, 2, 3, 4},
       {},
       "lorvexab",
       ConnectFailure::None,
       " via a CoBrite IDP chassis, slot 1",
       false},
      {"the environment wins",
       sim::ChassisKind::Idp,
       {1, 2, 3, 4},
       "wrongpwd",
       "lorvexab",
       ConnectFailure::None,
       " via a CoBrite IDP chassis, slot 1",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectSequence::Options options;
    options.reach = ConnectSequence::Reach::Open;
    options.route = ConnectSequence::Route::Chassis;
    Rig rig(options);
    rig.ctx.comms.setCollectWait(60ms);
    const EnvSetting env("LORVEX_COBRITEPASSWORD", c.environment);
    // The configured password goes straight into the store, after the rig has loaded its
    // configuration and before the connect looks for it. Nothing is written to Configuration.txt
    // here.
    if (c.configured) rig.ctx.parameters.Add_Parameter(keys::COBRITEPASSWORD, *c.configured);
    sim::ChassisConfig chassis;
    chassis.kind = c.kind;
    chassis.slots = c.slots;
    sim::ServerOptions at115200;
    at115200.baud = 115200;
    sim::PtyServer server(std::make_unique<sim::ChassisDevice>(chassis), at115200);
    server.start();
    const std::string port = server.portPath();

    testing::internal::CaptureStdout();
    const ConnectResult r = rig.sequence->action_connect(port);
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(r.failure, c.failure);
    // Holds for the failed rows too: the result names the route that was tried, not only one that
    // worked.
    EXPECT_TRUE(r.throughChassis);
    // A refused login counts as a port error, but a login that could not be tried for want of a
    // password does not. Neither is a device error, which the next check confirms.
    EXPECT_EQ(rig.view.saw("port error"), c.portError);
    EXPECT_FALSE(rig.view.saw("device error"));
    if (c.failure == ConnectFailure::None) {
      // In the rows that connect, status holds just the label, beginning with a blank, so it can
      // be appended to the port in both lines.
      EXPECT_TRUE(rig.view.saw("connected look " + port + c.status)) << ::testing::PrintToString(rig.view.lines());
      EXPECT_TRUE(rig.view.saw("status Status Message: Connected to port " + port + c.status));
      // What opens the port again keeps the path alone.
      EXPECT_EQ(rig.ctx.parameters.Get_Parameter(keys::PORT).text(), port);
    } else {
      EXPECT_EQ(oneLine(rig.view.lastStatus()), c.status);
      EXPECT_LE(longestLine(rig.view.lastStatus()), 70u) << rig.view.lastStatus();
      // Without a password no login went out: not the reason of a port in use.
      if (c.failure == ConnectFailure::NoPassword) {
        EXPECT_EQ(rig.message(), "NoCoBritepasswordset");
      }
    }
    // Both passwords are looked for in each row, whichever was in use, and in all three places a
    // person might read: the view's lines, the console output and Message.
    for (const std::string secret : {"lorvexab", "wrongpwd"}) {
      for (const auto& line : rig.view.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
      EXPECT_EQ(console.find(secret), std::string::npos) << console;
      EXPECT_EQ(rig.message().find(secret), std::string::npos);
    }
  }
}

TEST(ConnectSequence, AWholeNumberOpensTheComPortOfThatNumber) {
  Rig rig;
  testing::internal::CaptureStdout();
  const ConnectResult r = rig.sequence->action_connect("3");
  testing::internal::GetCapturedStdout();
  // The open is expected to fail, since the test relies on no COM3 being there. What matters is
  // the name that was tried.
  EXPECT_EQ(r.failure, ConnectFailure::PortNotOpened);
  // The translated name is kept although the port did not open, which is what makes it checkable
  // here.
  EXPECT_EQ(rig.sequence->COMport(), "COM3");
  // The label keeps what the operator chose.
  EXPECT_TRUE(rig.view.saw("attempt 3"));
}

TEST(ConnectSequence, ADeviceTableThatNeverFillsIsWaitedForOnlyUpToTheLimit) {
  ConnectSequence::Options options;
  // The console text gives this limit in whole seconds, so 300 ms appears there as "0 seconds".
  options.timing.populatedLimit = 300ms;
  Rig rig(options);
  rig.view.fillDeviceTable = false;
  sim::PtyServer server(registerDevice("lxtr700"));
  server.start();
  testing::internal::CaptureStdout();
  const ConnectResult r = rig.sequence->action_connect(server.portPath());
  const std::string out = testing::internal::GetCapturedStdout();
  // Running into the limit is not a failure: the connect still succeeds and goes on to enable the
  // tabs that follow.
  EXPECT_EQ(r.outcome, ConnectOutcome::Connected);
  EXPECT_NE(out.find("Device information page not filled within 0 seconds; continuing without it"), std::string::npos)
      << out;
  EXPECT_TRUE(rig.view.saw("enable Settings"));
}

// The wait for the Device tab's table does not poll: the table's flag and a disconnect
// wake it, long before its limit.
TEST(ConnectSequence, TheWaitForTheDeviceTableEndsOnTheTablesFlagOrADisconnect) {
  struct Case {
    const char* what;
    bool disconnect;
    ConnectOutcome outcome;
  } cases[] = {{"the table is filled", false, ConnectOutcome::Connected},
               {"a disconnect comes", true, ConnectOutcome::Failed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectSequence::Options options;
    options.timing.populatedLimit = std::chrono::minutes(10);  // far beyond the test's bound
    Rig rig(options);
    rig.view.fillDeviceTable = false;
    sim::PtyServer server(registerDevice("lxtr700"));
    server.start();
    testing::internal::CaptureStdout();
    // startConnect() is preceded by a claim, which reserves the sequence for one connect. The
    // connect itself then runs on a worker, leaving this thread free to act during the wait.
    ASSERT_TRUE(rig.sequence->claim());
    rig.sequence->startConnect(server.portPath());
    // This status shows that the connect has come as far as the device table. Acting earlier would
    // test a disconnect during identification instead.
    ASSERT_TRUE(waitUntil([&] { return rig.view.saw("status Update Device Information page"); }));
    if (c.disconnect) rig.sequence->action_disconnect(true);
    else rig.ctx.parameters.Add_Parameter(keys::DEVICEPOPULATED, true);
    // waitUntil gives up long before the ten minutes of populatedLimit, so passing here means that
    // the event ended the wait and not the limit.
    ASSERT_TRUE(waitUntil([&] { return rig.view.connectsEnded == 1; })) << "the wait went on";
    ASSERT_TRUE(rig.workers.waitIdle(30s));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.view.result().outcome, c.outcome);
    // The later tabs appear only when the table was filled. A connect that was woken by a
    // disconnect must not enable them.
    EXPECT_EQ(rig.view.saw("enable Settings"), !c.disconnect);
  }
}

TEST(ConnectSequence, LorvexctlsReachesStopOnceTheLinkIsOpenOrTheDeviceIdentified) {
  struct Case {
    ConnectSequence::Reach reach;
    bool identified;
  } cases[] = {{ConnectSequence::Reach::Open, false}, {ConnectSequence::Reach::Identify, true}};
  for (const auto& c : cases) {
    ConnectSequence::Options options;
    options.reach = c.reach;
    options.rememberPort = false;
    Rig rig(options);
    sim::PtyServer server(registerDevice("lxtr700"));
    server.start();
    testing::internal::CaptureStdout();
    const ConnectResult r = rig.sequence->action_connect(server.portPath());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.outcome, ConnectOutcome::Connected);
    // The serial number shows whether identification ran. With Reach::Open the store must not hold
    // LX70000123, and with Reach::Identify it must.
    EXPECT_EQ(rig.ctx.parameters.Get_Parameter(keys::Serial).toString() == "LX70000123", c.identified);
    EXPECT_FALSE(rig.view.saw("enable Device"));
    // The watchdog checks a link only while this is true, so a connect with a shorter reach is
    // left alone by it.
    EXPECT_FALSE(rig.sequence->connectionmade());
    // A script run never writes the configuration.
    EXPECT_FALSE(rig.ctx.configuration.get_config(keys::PORT).value_or("") == server.portPath());
  }
}

TEST(ConnectSequence, ADisconnectDuringIdentificationStopsTheConnectAndTheNextOneWorks) {
  Rig rig;
  sim::ServerOptions slow;
  slow.slowMs = 40;  // identification takes seconds
  sim::PtyServer server(registerDevice("lxtr700"), slow);
  server.start();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(rig.sequence->claim());
  EXPECT_FALSE(rig.sequence->claim());  // one connect at a time
  rig.sequence->startConnect(server.portPath());
  // The connected look comes when the link is open, before the slowed identification is through.
  // That makes it the moment at which a disconnect meets a connect still at work.
  ASSERT_TRUE(waitUntil([&] { return rig.view.saw("connected look " + server.portPath()); }));
  rig.sequence->action_disconnect(true);
  // The disconnect only asks the connect to stop. The connect ends on its own worker, so its
  // report is awaited before the result is read.
  ASSERT_TRUE(waitUntil([&] { return rig.view.connectsEnded == 1; }));
  ASSERT_TRUE(rig.workers.waitIdle(30s));

  const ConnectResult r = rig.view.result();
  EXPECT_EQ(r.outcome, ConnectOutcome::Failed);
  EXPECT_EQ(r.failure, ConnectFailure::Stopped);
  // Tells a connect the operator broke off from one that failed by itself. In the table of ports
  // and devices this flag is false for every row, failures included.
  EXPECT_TRUE(r.stoppedByDisconnect);
  EXPECT_FALSE(rig.ctx.router.connected());
  EXPECT_FALSE(rig.sequence->connectionmade());
  EXPECT_FALSE(rig.sequence->connecting());
  EXPECT_FALSE(rig.view.saw("enable Settings"));
  EXPECT_TRUE(rig.view.saw("disable Device"));
  EXPECT_EQ(rig.view.lastStatus(), "Status: Disconnected");
  EXPECT_EQ(rig.message(), "Closedserialconnection");

  server.setSlowMs(0);
  rig.view.clear();
  // Succeeds because the stopped connect gave its claim back. Had it kept the claim, no further
  // connect would be possible on this sequence.
  ASSERT_TRUE(rig.sequence->claim());
  rig.sequence->startConnect(server.portPath());
  // The count is 2 because clear() does not reset the counters.
  ASSERT_TRUE(waitUntil([&] { return rig.view.connectsEnded == 2; }));
  ASSERT_TRUE(rig.workers.waitIdle(30s));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rig.view.result().outcome, ConnectOutcome::Connected);
  EXPECT_TRUE(rig.view.saw("enable Settings"));
}

namespace {

// An update server that holds every answer until the test lets it go: a slow network.
class LateUpdateServer : public lorvex::PageFetcher {
 public:
  // Runs on a worker and holds it until answer() is called. asked_ is set before the wait, so the
  // test can see that the request is pending, and the wait releases the mutex so that asked() and
  // answer() can take it. The firmware page alone has content; other paths get no page.
  std::optional<std::string> get(const std::string& path) override {
    std::unique_lock lock(mutex_);
    asked_ = true;
    released_.wait(lock, [this] { return answering_; });
    if (path == lorvex::VersionCheck::kFirmwarePage) return lorvex::testing::standardFirmwarePage();
    return std::nullopt;
  }
  bool asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The flag stays set, so requests made later are answered at once, and calling this a second
  // time changes nothing.
  void answer() {
    std::lock_guard lock(mutex_);
    answering_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool asked_ = false;
  bool answering_ = false;
};

// Lets the server answer when the test ends early, so no worker waits on it forever.
struct AnswerAtEnd {
  // A reference, so the server must still exist when this object ends. It does, because the rig
  // owns the server and is declared earlier in the test.
  LateUpdateServer& server;
  ~AnswerAtEnd() { server.answer(); }
};

}  // namespace

// "Connected" does not wait for the update server: a laser's connect ends while the
// firmware page is still on its way, and the answer shows when it comes, unless the
// link it was asked for has gone by then.
TEST(ConnectSequence, TheUpdateServersAnswerComesAfterConnected) {
  for (const bool disconnectFirst : {false, true}) {
    SCOPED_TRACE(disconnectFirst ? "disconnected before the answer" : "still connected");
    Rig rig;
    auto late = std::make_unique<LateUpdateServer>();
    // Taken before the pointer is moved. The object itself stays where it is and belongs to the
    // context afterwards, so the reference remains valid.
    LateUpdateServer& server = *late;
    rig.ctx.updateServer.target = std::move(late);
    // Declared after the rig and so destroyed before it. The rig's destructor waits for its
    // workers, and the one held in get() could not end without this answer.
    const AnswerAtEnd release{server};
    sim::PtyServer laser(registerDevice("lxtr700"));
    laser.start();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(rig.sequence->claim());
    rig.sequence->startConnect(laser.portPath());
    // The server has not been allowed to answer yet, so a connect that depended on the page could
    // not get past this point.
    ASSERT_TRUE(waitUntil([&] { return rig.view.connectsEnded == 1; })) << "the connect waited for the server";
    EXPECT_EQ(rig.view.result().outcome, ConnectOutcome::Connected);
    ASSERT_TRUE(waitUntil([&] { return server.asked(); }));
    EXPECT_EQ(rig.view.lastStatus(), "Getting Version information");
    if (disconnectFirst) rig.sequence->action_disconnect(true);
    server.answer();
    ASSERT_TRUE(rig.workers.waitIdle(30s));
    testing::internal::GetCapturedStdout();
    // Set in both rounds. The check runs to its end even when the link has gone, and just its
    // status text is held back.
    EXPECT_TRUE(rig.ctx.parameters.Get_Parameter(keys::FWchecked).isTrue());
    if (disconnectFirst) {
      EXPECT_EQ(rig.view.lastStatus(), "Status: Disconnected");
      continue;
    }
    const std::string firmware = lorvex::session::connection::firmwareStatusText(rig.ctx.parameters);
    EXPECT_EQ(rig.view.lastStatus(), firmware);
    const auto lines = rig.view.lines();
    const auto ended = std::find(lines.begin(), lines.end(), "connect ended");
    const auto answered = std::find(lines.begin(), lines.end(), "status " + firmware);
    // If the ending line were absent, ended would equal end() and the comparison would fail. An
    // absent answer cannot slip through either, since the last status was compared with the same
    // text above.
    EXPECT_LT(ended, answered) << ::testing::PrintToString(lines);
  }
}

// The rate a laser answered at is kept beside its port: the next connect to that port
// sends its first probe at that rate, so no byte reaches the laser at another.
TEST(ConnectSequence, ASecondConnectToA115200LaserSendsItsFirstProbeAt115200) {
  Rig rig;
  sim::ServerOptions fast;
  fast.baud = 115200;
  sim::PtyServer laser(registerDevice("lxtr700"), fast);
  laser.start();
  testing::internal::CaptureStdout();
  ASSERT_EQ(rig.sequence->action_connect(laser.portPath()).outcome, ConnectOutcome::Connected);
  EXPECT_GT(laser.bytesAtOtherRates(), 0u) << "the first connect walks the rates from 9600";
  // The rate is written to the configuration along with the port, which is where the second
  // connect finds it.
  EXPECT_EQ(rig.ctx.configuration.get_config(keys::BAUDRATE), "115200");
  EXPECT_NE(lorvex::testing::readFile(rig.ctx.configuration.file()).find("BAUDRATE=115200 \n"), std::string::npos);
  rig.sequence->action_disconnect(true);

  // The count keeps growing over the server's life, so the second connect is judged by the
  // difference and not by zero.
  const std::uint64_t before = laser.bytesAtOtherRates();
  ASSERT_EQ(rig.sequence->action_connect(laser.portPath()).outcome, ConnectOutcome::Connected);
  ASSERT_TRUE(rig.workers.waitIdle(30s));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(laser.bytesAtOtherRates(), before);
  EXPECT_EQ(rig.ctx.router.ITLAGetBaudrate(), 115200);
}

TEST(ConnectionWatchdog, EndsAConnectionOnMoreThanFiveTimeoutsOrAVanishedPort) {
  const std::string terminated = "Status Message: Connection Terminated Due to No Response";
  struct Case {
    const char* what;
    // Brings about the fault on a live connection. The rig gives access to the timeout counter,
    // the server to the port.
    std::function<void(Rig&, sim::PtyServer&)> fault;
    bool ends;
    // The line after the termination text, as one line ("<port>": the port); none for a silent device.
    const char* reason;
  } cases[] = {
      {"five timeouts in a row", [](Rig& r, sim::PtyServer&) { r.ctx.router.setTimeoutCounter(5); }, false, nullptr},
      {"six timeouts in a row", [](Rig& r, sim::PtyServer&) { r.ctx.router.setTimeoutCounter(6); }, true, nullptr},
      {"port vanished",
       [](Rig&, sim::PtyServer& s) {
         // The port's disappearance is awaited from both sides, the server's and the one the
         // console uses to look for devices. A pass made before that might still find the port
         // present.
         s.vanish();
         ASSERT_TRUE(waitUntil([&] { return s.vanished() && !lorvex::serialDevicePresent(s.portPath()); }));
       },
       true, "The port <port> went away: check the cable or the USB adapter, then connect again."},
      {"port vanished after six timeouts",
       [](Rig& r, sim::PtyServer& s) {
         // Both causes at once: the expected text shows that the lost port is named even though
         // the timeouts alone would have ended the connection.
         r.ctx.router.setTimeoutCounter(6);
         s.vanish();
         ASSERT_TRUE(waitUntil([&] { return s.vanished() && !lorvex::serialDevicePresent(s.portPath()); }));
       },
       true, "The port <port> went away: check the cable or the USB adapter, then connect again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    int follows = 0;
    // start() is not called, so there is no loop. Each pass() below is made by hand, which ties
    // every effect to one pass.
    ConnectionWatchdog watchdog(rig.ctx, *rig.sequence, rig.view.sink(), rig.workers, [&] { ++follows; }, {});
    sim::PtyServer server(registerDevice("icr"));
    server.start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(rig.sequence->action_connect(server.portPath()).outcome, ConnectOutcome::Connected);
    rig.view.clear();

    // A healthy connection survives a pass, and the return value says so: true means that this
    // pass ended the connection.
    EXPECT_FALSE(watchdog.pass());
    const auto lines = rig.view.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("timer Connection active = ", 0) == 0; }));
    c.fault(rig, server);
    // The limit is "more than five". A counter of 5 leaves the connection alone, 6 ends it.
    EXPECT_EQ(watchdog.pass(), c.ends);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(follows, 0);  // the ports are followed only while nothing is connected
    EXPECT_EQ(rig.sequence->connectionmade(), !c.ends);
    EXPECT_EQ(rig.ctx.router.connected(), !c.ends);
    if (!c.ends) continue;
    // The activity line shows the message at once, as the store holds it.
    lorvex::Parameters stored;
    // The expected text is sent through a store of its own, so it loses its blanks in the same way
    // as the one the watchdog stored.
    stored.Add_Parameter(keys::Message, "Connection Terminated Due to No Response");
    EXPECT_TRUE(rig.view.saw("activity Activity: " + stored.Get_Parameter(keys::Message).toString()))
        << ::testing::PrintToString(rig.view.lines());
    // The status line keeps the reason: the disconnect does not put its own text there.
    // A lost port says so on a line of its own after the termination text.
    if (c.reason) {
      const std::string status = rig.view.lastStatus();
      EXPECT_EQ(status.rfind(terminated + "\n", 0), 0u) << status;
      EXPECT_EQ(oneLine(status), terminated + " " + withPort(c.reason, server.portPath()));
      EXPECT_LE(longestLine(status), 70u) << status;
    } else {
      EXPECT_EQ(rig.view.lastStatus(), terminated);
    }
    EXPECT_TRUE(rig.view.saw("disconnected look, reason kept"));
    EXPECT_TRUE(rig.view.saw("disable ICR"));
    // By now the disconnect has replaced the termination text in Message. The activity line
    // checked above is where that text was seen.
    EXPECT_EQ(rig.message(), "Closedserialconnection");

    // With nothing connected the pass follows the ports instead, exactly once, and returns false
    // because there was no connection to end.
    EXPECT_FALSE(watchdog.pass());
    EXPECT_EQ(follows, 1);
  }
}

TEST(ConnectionWatchdog, AConnectionEndedDuringAFirmwareDownloadSaysToRepeatIt) {
  // The download's own report is on the FW Upgrade tab, which the disconnect hides.
  const std::string terminated = "Status Message: Connection Terminated Due to No Response";
  const std::string note =
      "A firmware download was under way: the laser may be in an unknown state. Connect again and repeat the download.";
  for (const bool downloading : {false, true}) {
    SCOPED_TRACE(downloading ? "during a download" : "no download");
    Rig rig;
    // No callback for following ports is needed, since this test makes its single pass while
    // connected.
    ConnectionWatchdog watchdog(rig.ctx, *rig.sequence, rig.view.sink(), rig.workers, nullptr, {});
    sim::PtyServer server(registerDevice("lxtr700"));
    server.start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(rig.sequence->action_connect(server.portPath()).outcome, ConnectOutcome::Connected);
    // Set after the connect and before the pass, so the watchdog finds a download under way at the
    // moment it gives up on the link.
    rig.ctx.parameters.Add_Parameter(keys::FWDOWNLOAD, downloading);
    rig.ctx.router.setTimeoutCounter(6);
    EXPECT_TRUE(watchdog.pass());
    const std::string console = testing::internal::GetCapturedStdout();
    // Compared without oneLine(): the note follows the termination text after a single break and
    // is not broken further.
    EXPECT_EQ(rig.view.lastStatus(), downloading ? terminated + "\n" + note : terminated);
    EXPECT_EQ(console.find(note) != std::string::npos, downloading) << console;
  }
}

TEST(ConnectionWatchdog, LoopsUntilTheStopAndSaysSo) {
  Rig rig;
  std::atomic<int> follows{0};
  ConnectionWatchdog watchdog(rig.ctx, *rig.sequence, rig.view.sink(), rig.workers, [&] { ++follows; },
                              {std::chrono::milliseconds(0), std::chrono::milliseconds(10)});
  testing::internal::CaptureStdout();
  watchdog.start();
  // Two calls show that the loop comes round again. A single one could come from a pass that is
  // not repeated.
  ASSERT_TRUE(waitUntil([&] { return follows >= 2; }));
  // The stop has two parts, the flag in the store and the stop of the worker group. The loop must
  // have ended before the output is fetched, or its last line could be lost.
  rig.ctx.parameters.Add_Parameter(keys::SHUTDOWN, true);
  rig.workers.stop();
  ASSERT_TRUE(rig.workers.waitIdle(30s));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Terminating thread Connection"), std::string::npos) << out;
}

// Remembered, a port name with a line break would put settings of its own into
// Configuration.txt. Refused even where such a name opens a device (a link named so).
TEST(ConnectSequence, APortNameWithAControlCharacterIsRefusedAndNeverRemembered) {
  sim::PtyServer server(registerDevice("lxtr700"));
  server.start();
  // File names: no "/" in them.
  const char* names[] = {"x\nUPDATESERVER=https:127.0.0.1:7\nCOBRITEPASSWORD=injected", "x\rCABUNDLE=evil.pem", "x\ty"};
  for (const char* name : names) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    ConnectSequence::Options options;
    options.reach = ConnectSequence::Reach::Open;
    Rig rig(options);
    const auto link = rig.dir.path() / name;
    // The link leads to a working simulator, so an attempt to open it could succeed. The failure
    // below therefore has to come from the check of the name.
    std::filesystem::create_symlink(server.portPath(), link);
    // Read after the rig has written its defaults, so any later difference would come from the
    // connect.
    const std::string before = lorvex::testing::readFile(rig.ctx.configuration.file());
    testing::internal::CaptureStdout();
    const ConnectResult r = rig.sequence->action_connect(link.string());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.outcome, ConnectOutcome::Failed);
    EXPECT_EQ(r.failure, ConnectFailure::PortNotOpened);
    EXPECT_TRUE(rig.view.saw("port error"));
    EXPECT_EQ(rig.view.lastStatus(),
              "Status Message: The port name holds a line break or other control character; no port is opened "
              "under such a name");
    EXPECT_FALSE(rig.ctx.router.connected());
    EXPECT_EQ(lorvex::testing::readFile(rig.ctx.configuration.file()), before);
  }
}
