// The LXAM1xx tab without a window: the monitor pass (identification shown once, the
// version row and update button, the power reading and the wavelength read back), the
// wavelength setting, and the firmware update with its progress, its "High Speed" rate
// switches, silent devices, its early end when the port fails, one update at a time, and
// the stop.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TextDevice.h"
#include "WaitUntil.h"
#include "https/Pages.h"
#include "session/LXAM1xxLogic.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/ShutdownEnding.h"
#include "state/ThreadRegistry.h"
#include "state/VersionCheck.h"
#include "state/WorkerGroup.h"

namespace {

using namespace std::chrono_literals;
using lorvex::Reply;
using lorvex::testing::waitUntil;
namespace keys = lorvex::keys;
namespace session = lorvex::session;
using session::LxamUpdateOutcome;

using lorvex::testing::TextDevice;
constexpr const char* kPower = TextDevice::kPower;
constexpr const char* kWavelength = TextDevice::kWavelength;
// The update sends kHigh before the lines and kLow after them when "High Speed" is on. Each is a
// command to the device; the port's own rate is changed separately and shows up in the events as
// "baud 115200" or "baud 9600".
constexpr const char* kHigh = TextDevice::kHigh;
constexpr const char* kLow = TextDevice::kLow;
using Device = TextDevice;

// What the logic reported, one line per change in the order a report applies them;
// progress lines carry the number of firmware lines the device had received by then.
class Reports {
 public:
  // Keeps a reference, so the device must outlive the reports; Rig declares it first for that
  // reason.
  explicit Reports(const Device& device) : device_(device) {}

  void record(const session::LxamReport& r) {
    if (r.hideVersionRow) add("hide version row");
    if (const auto& s = r.identity)
      add("identity " + s->partnumber + " | " + s->serialnumber + " | " + s->powerRange + " | " + s->wavelengthRange +
          " | " + s->version + " | " + s->wavelength);
    if (r.hideUpdateButton) add("hide update button");
    if (r.power) add("power " + *r.power);
    if (r.wavelength) add("wavelength " + *r.wavelength);
    if (r.wavelengthValid) add(*r.wavelengthValid ? "entry valid" : "entry refused");
    if (r.progress) add("progress " + *r.progress + " @" + std::to_string(device_.linesSent()));
    if (r.hideProgress) add("hide progress");
    if (r.updateRunning) add(*r.updateRunning ? "running" : "idle");
  }

  // Returns a copy made under the lock, because worker threads may still be reporting while the
  // test looks at the lines.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Calling rfind with position 0 can match at the start of the line and nowhere else, so this is
  // a prefix test. It works on the copy from lines() and holds no lock while filtering.
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Compares whole lines: "hide progress" does not match a line that merely contains it.
  bool has(const std::string& line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  const Device& device_;
  // Mutable so that lines(), which is const, can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The commands of a page that offers `n` firmware lines: n - 1 of them, and the page's ":;".
std::vector<std::string> firmwareLines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i < n; ++i) lines.push_back(":SYSTEM:LINE " + std::to_string(i) + ";");
  return lines;
}

struct Rig {
  lorvex::Parameters p;
  Device device;
  Reports reports{device};
  lorvex::testing::MemoryFetcher pages;
  lorvex::VersionCheck versions{p, pages};
  bool textMode = true;
  lorvex::ThreadRegistry threads;
  session::LXAM1xxLogic logic;
  // Last: it goes first, waiting for the threads while what they use still exists.
  lorvex::WorkerGroup workers{threads, lorvex::shutdownEnding(p)};

  explicit Rig(session::LXAM1xxLogic::Timing timing = {10ms, 10ms})
      : logic(
            device, device, [this] { return textMode; }, versions, p, workers,
            [this](const session::LxamReport& r) { reports.record(r); }, timing) {
    // As in the console's core: raising SHUTDOWN wakes the waits that do not poll.
    p.onWrite(keys::SHUTDOWN, [this] { threads.wakeAll(); });
    lorvex::session::addStartupParameters(p);
    p.Add_Parameter(keys::LXAM1xx, true);
    p.Add_Parameter(keys::WavelengthActual, 1550.0);
    p.Add_Parameter(keys::FWVERSION, 210);
    p.Add_Parameter(keys::FWVERSIONACTUAL, 215);
  }
  ~Rig() { p.onWrite(keys::SHUTDOWN, nullptr); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  // The firmware lines the page offers: `commands` and the ":;" the page ends with.
  void offer(const std::vector<std::string>& commands) {
    pages.pages[lorvex::VersionCheck::kLXAM1xxPage] = lorvex::testing::lxam1xxPage("215", commands);
    ASSERT_TRUE(versions.LXAM1xxFWCheck());
  }
  std::vector<std::string> offered() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < versions.LXAM1xxCodeLength(); ++i) lines.push_back(*versions.LXAM1xxCode(i));
    return lines;
  }
};

// Takes the first list by value and appends to that copy, so calls can be nested and the tables
// they draw on stay as they are.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// ---- Monitor pass ------------------------------------------------------------------

TEST(LXAM1xxMonitor, NewIdentificationIsShownOnceWithRoundedRanges) {
  // The limits are rounded to whole numbers for display: -10.4 becomes -10, 9.6 becomes 10 and
  // 1567.5 becomes 1568. The wavelength read back equals the stored 1550, so it brings no report
  // of its own.
  Rig r;
  r.p.Add_Parameter(keys::Partnumber, "LXAM100");
  r.p.Add_Parameter(keys::Serialnumber, "12345");
  r.p.Add_Parameter(keys::PowerMIN, -10.4);
  r.p.Add_Parameter(keys::PowerMAX, 9.6);
  r.p.Add_Parameter(keys::WavelengthMIN, 1527.0);
  r.p.Add_Parameter(keys::WavelengthMAX, 1567.5);
  r.p.Add_Parameter(keys::WavelengthActual, 1550.0);
  r.p.Add_Parameter(keys::LXAM1xxOPENENED, true);

  ASSERT_TRUE(r.logic.pass());
  EXPECT_EQ(r.reports.lines(), (std::vector<std::string>{
                                   "identity LXAM100 | 12345 | -10 - 10 dBm | 1527 - 1568 nm | TS 210 | 1550",
                                   "power -3.00 dBm",
                               }));
  EXPECT_EQ(r.device.events(), (std::vector<std::string>{kPower, kWavelength}));
  // The pass takes the flag down once the identity is shown, which is why the second pass reports
  // the power alone. DATAUPDATE is down as well, since it marks a pass in progress.
  EXPECT_FALSE(r.p.Get_Parameter(keys::LXAM1xxOPENENED).isTrue());
  EXPECT_FALSE(r.p.Get_Parameter(keys::DATAUPDATE).isTrue());

  // The next pass only reads.
  r.reports.clear();
  ASSERT_TRUE(r.logic.pass());
  EXPECT_EQ(r.reports.lines(), (std::vector<std::string>{"power -3.00 dBm"}));
}

TEST(LXAM1xxMonitor, PassesWaitForTheDeviceAndTheTextLink) {
  // The three combinations in which at least one condition is missing. A pass then returns false
  // without sending or showing anything, and leaves the identification flag up.
  struct Case {
    bool lxam1xx, textMode;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lxam1xx) + std::to_string(c.textMode));
    Rig r;
    r.p.Add_Parameter(keys::LXAM1xx, c.lxam1xx);
    r.p.Add_Parameter(keys::LXAM1xxOPENENED, true);
    r.textMode = c.textMode;
    EXPECT_FALSE(r.logic.pass());
    EXPECT_TRUE(r.device.events().empty());
    EXPECT_TRUE(r.reports.lines().empty());
    EXPECT_TRUE(r.p.Get_Parameter(keys::LXAM1xxOPENENED).isTrue()) << "kept for a later pass";
  }
}

TEST(LXAM1xxMonitor, VersionRowAndUpdateButtonFollowTheOfferedVersion) {
  // The order of the reports is checked too: the row is hidden before the identity is shown, the
  // button after it. The part number, serial number and limits were not set here, so the identity
  // shows empty texts and zeros from the startup parameters.
  struct Case {
    int device, offered;
    std::vector<std::string> reports;
  } cases[] = {
      // The same version: the row shows it, with no button.
      {3, 3, {"identity  |  | 0 - 0 dBm | 0 - 0 nm | TS 3 | 1550", "hide update button"}},
      // A device newer than the offer: the whole row goes.
      {4, 3, {"hide version row", "identity  |  | 0 - 0 dBm | 0 - 0 nm | TS 4 | 1550"}},
      // An older device: the button stays.
      {2, 3, {"identity  |  | 0 - 0 dBm | 0 - 0 nm | TS 2 | 1550"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " offered " + std::to_string(c.offered));
    Rig r;
    r.p.Add_Parameter(keys::FWVERSION, c.device);
    r.p.Add_Parameter(keys::FWVERSIONACTUAL, c.offered);
    r.p.Add_Parameter(keys::LXAM1xxOPENENED, true);
    ASSERT_TRUE(r.logic.pass());
    EXPECT_EQ(r.reports.lines(), joined(c.reports, {"power -3.00 dBm"}));
  }
}

TEST(LXAM1xxMonitor, PowerReadingShowsTwoDecimalsOrNoData) {
  // The reading goes through two decimals, which keeps the sign of a small negative value: -0.004
  // is shown as -0.00. A reply that gives no number is shown as "No Data", and the pass still
  // counts as done.
  struct Case {
    std::optional<std::string> reply;
    const char* shown;
  } cases[] = {
      {"POWER -3.25 dBm;", "-3.25 dBm"},
      {"POWER 1.5 dBm;", "1.50 dBm"},
      {"POWER -0.004 dBm;", "-0.00 dBm"},
      {"POWER abc dBm;", "No Data"},
      {"POWER -3.25;", "No Data"},  // no unit: no number value
      {"POWER;", "No Data"},
      {"", "No Data"},            // silence until the time-out
      {std::nullopt, "No Data"},  // the transaction failed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.value_or("(failed)"));
    Rig r;
    // Replaces the power reply alone; the wavelength query keeps its standard answer, so nothing
    // but the power line can differ.
    r.device.setReply(
        [&](const std::string& command) { return command == kPower ? c.reply : Device::standard(command); });
    ASSERT_TRUE(r.logic.pass());
    EXPECT_EQ(r.reports.lines(), (std::vector<std::string>{std::string("power ") + c.shown}));
    EXPECT_FALSE(r.p.Get_Parameter(keys::DATAUPDATE).isTrue());
  }
  // A reading of any size keeps every digit and its unit.
  Rig r;
  r.device.setReply([&](const std::string& command) {
    return command == kPower ? std::optional<std::string>("POWER -1e150 dBm;") : Device::standard(command);
  });
  ASSERT_TRUE(r.logic.pass());
  // In "%.2f" the value -1e150 takes 155 characters: a sign, 151 digits, the point and two
  // decimals. With "power " and " dBm" that makes 165, well within the buffer.
  char shown[256];
  std::snprintf(shown, sizeof shown, "power %.2f dBm", -1e150);
  EXPECT_EQ(r.reports.lines(), (std::vector<std::string>{shown}));
}

TEST(LXAM1xxMonitor, OnlyAChangedWholeWavelengthIsTaken) {
  // The number must consist of digits alone. "1e3" and "1560." would read as numbers, yet both
  // leave the stored value at 1550 and the entry untouched, just as a failed transaction does.
  struct Case {
    std::optional<std::string> reply;
    double stored;  // WavelengthActual afterwards (1550 before)
    bool shown;
  } cases[] = {
      {"WAVELENGTH 1560 nm;", 1560, true},
      {"WAVELENGTH 1550 nm;", 1550, false},  // unchanged
      {"WAVELENGTH 1560.5 nm;", 1550, false},
      {"WAVELENGTH 1560. nm;", 1550, false},
      {"WAVELENGTH +1560 nm;", 1550, false},
      {"WAVELENGTH 1e3 nm;", 1550, false},
      {"WAVELENGTH 1560;", 1550, false},  // no unit
      {"ERROR range;", 1550, false},
      {"", 1550, false},
      {std::nullopt, 1550, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.value_or("(failed)"));
    Rig r;
    r.device.setReply(
        [&](const std::string& command) { return command == kWavelength ? c.reply : Device::standard(command); });
    ASSERT_TRUE(r.logic.pass());
    EXPECT_EQ(r.p.Get_Parameter(keys::WavelengthActual).asNumber(), c.stored);
    EXPECT_EQ(r.reports.has("wavelength 1560"), c.shown);
    EXPECT_EQ(r.reports.starting("wavelength").size(), c.shown ? 1u : 0u);
  }
}

TEST(LXAM1xxMonitor, LoopEndsOnShutdownOrStopAndSaysSo) {
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stop" : "SHUTDOWN");
    Rig r;
    testing::internal::CaptureStdout();
    r.logic.monitor_pending(0ms);
    ASSERT_TRUE(waitUntil([&] { return r.device.events().size() >= 4; })) << "two passes";
    if (byStop) r.workers.stop();
    else r.p.Add_Parameter(keys::SHUTDOWN, true);
    EXPECT_TRUE(r.workers.waitIdle(30s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Terminating thread LXAM1xx\n");
  }
}

// ---- Wavelength setting ------------------------------------------------------------

TEST(LXAM1xxSetDevice, OnlyAChangedWholeNumberIsSentAndStored) {
  constexpr const char* kNotWhole = "is not a whole number of nm";
  constexpr const char* kOutside = "Wavelength 1600 nm is outside the range 1527 - 1567 nm: sent all the same";
  struct Case {
    const char* entry;
    const char* sent;  // nullptr: nothing
    double stored;     // WavelengthActual afterwards (1550 before)
    bool blue;         // the entry's mark
    const char* console;
  } cases[] = {
      {"1560", ":SYSTEM:WAVELENGTH 1560;", 1560, true, nullptr},
      {" 1560\t", ":SYSTEM:WAVELENGTH 1560;", 1560, true, nullptr},
      // Outside the range shown: marked red, and sent anyway; the device decides.
      {"1600", ":SYSTEM:WAVELENGTH 1600;", 1600, false, kOutside},
      {"1567", ":SYSTEM:WAVELENGTH 1567;", 1567, true, nullptr},  // on the limit
      {"01560", ":SYSTEM:WAVELENGTH 1560;", 1560, true, nullptr},
      {"1550", nullptr, 1550, true, nullptr},  // unchanged
      {"1560.5", nullptr, 1550, false, kNotWhole},
      {"1560.0", nullptr, 1550, false, kNotWhole},
      {"abc", nullptr, 1550, false, kNotWhole},
      {"", nullptr, 1550, false, kNotWhole},
      {"   ", nullptr, 1550, false, kNotWhole},
      {"-1560", nullptr, 1550, false, kNotWhole},
      {"+1560", nullptr, 1550, false, kNotWhole},
      {"1560 nm", nullptr, 1550, false, kNotWhole},
      {"99999999999", nullptr, 1550, false, kNotWhole},  // beyond int
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.entry + "\"");
    Rig r;
    r.p.Add_Parameter(keys::WavelengthMIN, 1527.0);
    r.p.Add_Parameter(keys::WavelengthMAX, 1567.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.logic.set_device(c.entry), c.sent != nullptr);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.device.events(), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    EXPECT_EQ(r.p.Get_Parameter(keys::WavelengthActual).asNumber(), c.stored);
    EXPECT_EQ(r.reports.lines(), (std::vector<std::string>{c.blue ? "entry valid" : "entry refused"}));
    if (c.console) EXPECT_NE(console.find(c.console), std::string::npos) << console;
    else EXPECT_EQ(console, "");
  }
}

// The range as the tab shows it, rounded to whole nm; before identification (0 - 0) it
// bounds nothing.
TEST(LXAM1xxSetDevice, TheRangeIsTheOneShown) {
  const struct {
    int nm;
    double min, max;
    bool within;
  } cases[] = {
      {1527, 1527.0, 1567.0, true},   // on the limit
      {1526, 1527.0, 1567.0, false},  // below
      {1568, 1527.0, 1567.0, false},  // above
      {1527, 1527.4, 1567.0, true},   // shown as 1527
      {1568, 1527.0, 1567.6, true},   // shown as 1568
      {1600, 0.0, 0.0, true},         // no range known yet
  };
  for (const auto& c : cases)
    EXPECT_EQ(session::lxamWithinRange(c.nm, c.min, c.max), c.within) << c.nm << " in " << c.min << "-" << c.max;
}

// ---- Firmware update ---------------------------------------------------------------

TEST(LXAM1xxUpdate, ProgressShowsPastEveryHundredLines) {
  struct Case {
    int lines;
    std::vector<std::string> progress;  // after "Starting upgrade", with the lines sent by then
  } cases[] = {
      {2, {}},  // a page offers at least one command and its ":;"
      {101, {}},
      {102, {"progress Upgrade 099 Percent Complete @102"}},
      {350,
       {"progress Upgrade 028 Percent Complete @102", "progress Upgrade 057 Percent Complete @203",
        "progress Upgrade 086 Percent Complete @304"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    Rig r;
    r.offer(firmwareLines(c.lines));
    ASSERT_EQ(r.versions.LXAM1xxCodeLength(), static_cast<std::size_t>(c.lines));
    EXPECT_EQ(r.logic.updatefirmware(false), LxamUpdateOutcome::Done);
    EXPECT_EQ(r.device.events(), r.offered()) << "every line once, in order, nothing else";
    // The notice takes the place of the power reading while the update runs, and "running" and
    // "idle" enclose everything else.
    EXPECT_EQ(r.reports.lines(), joined(joined({"running", "power FIRMWARE UPGRADE IN PROGRESS",
                                                "progress Starting upgrade. Do not disturb. @0"},
                                               c.progress),
                                        {"hide progress", "idle"}));
    EXPECT_TRUE(r.p.Get_Parameter(keys::LXAM1xx).isTrue());
    EXPECT_FALSE(r.logic.updating());
  }
}

TEST(LXAM1xxUpdate, HighSpeedRaisesTheRateAroundTheLinesAndPrintsTheReplies) {
  // The second row has no lines at all, yet the rate is still raised and put back.
  struct Case {
    const char* name;
    std::vector<std::string> commands;  // on the page, before its ":;"
    bool offered;                       // false: no page, no lines
  } cases[] = {
      {"three lines", {":SYSTEM:A 1;", ":SYSTEM:B 2;", ":SYSTEM:C 3;"}, true},
      {"no lines", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    if (c.offered) r.offer(c.commands);
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(r.logic.updatefirmware(true), LxamUpdateOutcome::Done);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string console = testing::internal::GetCapturedStdout();

    // The command goes out before the port changes its rate, both ways, because the device has to
    // receive it at the rate then in use.
    EXPECT_EQ(r.device.events(), joined(joined({kHigh, "baud 115200"}, r.offered()), {kLow, "baud 9600"}));
    EXPECT_EQ(console, "BAUDRATE 115200;\nBAUDRATE 9600;\n");
    EXPECT_GE(took, 10ms) << "the pause after the lines";
    EXPECT_EQ(r.reports.starting("progress"),
              (std::vector<std::string>{"progress Starting upgrade. Do not disturb. @0"}));
    EXPECT_TRUE(r.reports.has("hide progress"));
    EXPECT_TRUE(r.p.Get_Parameter(keys::LXAM1xx).isTrue());
  }

  // Without "High Speed" and without lines nothing is sent at all.
  Rig r;
  // This rig fetched no page, so the update has no lines and still ends as Done.
  EXPECT_EQ(r.logic.updatefirmware(false), LxamUpdateOutcome::Done);
  EXPECT_TRUE(r.device.events().empty());
}

TEST(LXAM1xxUpdate, AFailedTransactionEndsTheUpdateAndTheMonitorResumes) {
  const std::vector<std::string> commands = firmwareLines(10);  // nine commands; with ":;" ten lines
  struct Case {
    const char* name;
    bool highSpeed;
    std::optional<std::string> failing;  // the command whose transaction fails
    bool refuse115200;                   // the port does not take the raised rate
    std::vector<std::string> events;     // from the device's point of view
    std::string message;
  } cases[] = {
      {"a line", false, ":SYSTEM:LINE 6;", false, std::vector<std::string>(commands.begin(), commands.begin() + 6),
       "Upgrade stopped at line 6 of 10: the port failed"},
      {"a line at 115200", true, ":SYSTEM:LINE 6;", false,
       joined(joined({kHigh, "baud 115200"}, std::vector<std::string>(commands.begin(), commands.begin() + 6)),
              {kLow, "baud 9600"}),
       "Upgrade stopped at line 6 of 10: the port failed"},
      {"the last line", false, ":;", false, joined(commands, {":;"}),
       "Upgrade stopped at line 10 of 10: the port failed"},
      // The link left text mode under the line: the port is gone (a disconnect).
      {"a line after the port went", false, ":SYSTEM:LINE 4;", false,
       std::vector<std::string>(commands.begin(), commands.begin() + 4),
       "Upgrade stopped at line 4 of 10: the port was closed"},
      {"the switch to 115200", true, kHigh, false, {kHigh}, "Upgrade stopped before line 1 of 10: the port failed"},
      {"the port refusing 115200",
       true,
       std::nullopt,
       true,
       {kHigh, "baud 115200", kLow, "baud 9600"},
       "Upgrade stopped before line 1 of 10: the port could not be switched to 115200 baud"},
      // The way back fails too: the port goes back to 9600 all the same.
      {"a line and the way back",
       true,
       ":SYSTEM:LINE 2;",
       false,
       {kHigh, "baud 115200", ":SYSTEM:LINE 1;", ":SYSTEM:LINE 2;", kLow, "baud 9600"},
       "Upgrade stopped at line 2 of 10: the port failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.offer(commands);
    const bool backFails = std::string(c.name) == "a line and the way back";
    const bool portGoes = std::string(c.name) == "a line after the port went";
    r.device.setReply([&](const std::string& command) -> std::optional<std::string> {
      if (c.failing && command == *c.failing) {
        if (portGoes) r.textMode = false;
        return std::nullopt;
      }
      if (backFails && command == kLow) return std::nullopt;
      return Device::standard(command);
    });
    r.device.setChangeRate([&](int rate) { return !(c.refuse115200 && rate == 115200); });
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.logic.updatefirmware(c.highSpeed), LxamUpdateOutcome::Failed);
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(r.device.events(), c.events);
    EXPECT_NE(console.find(c.message + "\n"), std::string::npos) << console;
    // The reason stays on the shown progress label; the button takes presses again.
    const auto reports = r.reports.lines();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2].rfind("progress " + c.message + " @", 0), 0u) << reports[reports.size() - 2];
    EXPECT_EQ(reports.back(), "idle");
    EXPECT_FALSE(r.reports.has("hide progress"));
    EXPECT_TRUE(r.p.Get_Parameter(keys::LXAM1xx).isTrue());
    EXPECT_FALSE(r.logic.updating());

    // The monitor's next pass replaces the update's notice by the reading.
    r.reports.clear();
    r.textMode = true;
    r.device.setReply(Device::standard);
    EXPECT_TRUE(r.logic.pass());
    EXPECT_EQ(r.reports.lines(), (std::vector<std::string>{"power -3.00 dBm"}));
  }
}

TEST(LXAM1xxUpdate, EmptyLinesAndOddRepliesDoNotEndTheUpdate) {
  Rig r;
  // "<br /><br />" on the page makes a line of no bytes, which the device does not answer.
  r.offer({":SYSTEM:A 1;", "", ":SYSTEM:B 2;"});
  r.device.setReply([](const std::string& command) -> std::optional<std::string> {
    if (command.empty()) return "";
    return "ERROR unknown;";
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(r.logic.updatefirmware(false), LxamUpdateOutcome::Done);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a line of no bytes asks nothing: no count of silence";
  EXPECT_EQ(r.device.events(), (std::vector<std::string>{":SYSTEM:A 1;", "", ":SYSTEM:B 2;", ":;"}));
}

// A device may take firmware lines without answering them: its empty replies are no
// failure, so it is updated all the same, and the end says how many lines went unanswered.
TEST(LXAM1xxUpdate, ASilentDeviceIsUpdatedAndTheEndCountsTheLinesWithoutReply) {
  struct Case {
    const char* name;
    bool highSpeed;
    std::function<bool(const std::string&)> silentOn;  // the commands answered with ""
    std::size_t unanswered;                            // of 350
    std::vector<std::string> rateLines;                // the console lines of the rate commands
  } cases[] = {
      {"silent on everything", false, [](const std::string&) { return true; }, 350, {}},
      {"silent on everything at 115200",
       true,
       [](const std::string&) { return true; },
       350,
       {"No reply to \"" + std::string(kHigh) + "\"", "No reply to \"" + std::string(kLow) + "\""}},
      {"silent on line 1 and the last",
       false,
       [](const std::string& command) { return command == ":SYSTEM:LINE 1;" || command == ":;"; },
       2,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.offer(firmwareLines(350));
    r.device.setReply([&](const std::string& command) -> std::optional<std::string> {
      if (c.silentOn(command)) return "";
      return Device::standard(command);
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.logic.updatefirmware(c.highSpeed), LxamUpdateOutcome::Done);
    const std::string console = testing::internal::GetCapturedStdout();

    const std::vector<std::string> lines = r.offered();
    EXPECT_EQ(r.device.events(),
              c.highSpeed ? joined(joined({kHigh, "baud 115200"}, lines), {kLow, "baud 9600"}) : lines)
        << "every line once, in order";
    const std::string summary =
        "Upgrade ended: " + std::to_string(c.unanswered) + " of 350 lines got no reply from the device";
    std::string expected;
    if (c.highSpeed) expected += c.rateLines[0] + "\n" + c.rateLines[1] + "\n";
    EXPECT_EQ(console, expected + summary + "\n");
    // The count stays on the progress label, after the progress and its hiding.
    const auto reports = r.reports.lines();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[reports.size() - 3], "hide progress");
    EXPECT_EQ(reports[reports.size() - 2], "progress " + summary + " @350");
    EXPECT_EQ(reports.back(), "idle");
    EXPECT_EQ(r.reports.starting("progress Upgrade 086 Percent Complete").size(), 1u);
    EXPECT_TRUE(r.p.Get_Parameter(keys::LXAM1xx).isTrue());
  }
}

namespace {

// A device that holds the transaction of `held` until released, to look at the update
// while it runs.
struct Gate {
  // Guards both flags. Once open is set it stays set, so a later transaction of the same command
  // passes straight through.
  std::mutex m;
  std::condition_variable cv;
  bool reached = false, open = false;

  std::optional<std::string> pass(const std::string& command, const std::string& held) {
    if (command == held) {
      std::unique_lock lock(m);
      reached = true;
      cv.notify_all();
      // The wait gives up the mutex while it sleeps, so release() can take it. The predicate also
      // covers a release that comes before the wait begins.
      cv.wait(lock, [this] { return open; });
    }
    return Device::standard(command);
  }
  // Returns false after 30 seconds if the held command is not sent, so the test reports a failure
  // instead of waiting on.
  bool waitReached() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 30s, [this] { return reached; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

}  // namespace

TEST(LXAM1xxUpdate, ASecondPressWhileOneRunsDoesNothing) {
  Rig r;
  r.offer({":SYSTEM:A 1;", ":SYSTEM:B 2;"});
  Gate gate;
  r.device.setReply([&](const std::string& command) { return gate.pass(command, ":SYSTEM:A 1;"); });
  std::thread first([&] { EXPECT_EQ(r.logic.updatefirmware(false), LxamUpdateOutcome::Done); });
  ASSERT_TRUE(gate.waitReached());
  EXPECT_TRUE(r.logic.updating());
  // This call is made on the test's own thread while the first update is held at the gate. It has
  // to return at once, because the gate is not opened until afterwards.
  EXPECT_EQ(r.logic.updatefirmware(true), LxamUpdateOutcome::AlreadyRunning);
  gate.release();
  first.join();
  EXPECT_EQ(r.device.events(), r.offered()) << "the second press sent nothing, no rate command either";
  // One "running" and one "idle" in all: the refused press did not touch the view either.
  EXPECT_EQ(r.reports.starting("running").size(), 1u);
  EXPECT_EQ(r.reports.starting("idle").size(), 1u);
}

TEST(LXAM1xxUpdate, TheUpdateWaitsForTheMonitorsPassInProgress) {
  Rig r;
  r.offer({":SYSTEM:A 1;"});
  Gate gate;
  // Holds the pass in its first query, so the update starts while the pass still has the
  // wavelength to ask for.
  r.device.setReply([&](const std::string& command) { return gate.pass(command, kPower); });
  std::thread monitor([&] { EXPECT_TRUE(r.logic.pass()); });
  ASSERT_TRUE(gate.waitReached());
  std::thread update([&] { EXPECT_EQ(r.logic.updatefirmware(false), LxamUpdateOutcome::Done); });
  // The update has begun (the monitor starts no further pass) while the pass still talks.
  ASSERT_TRUE(waitUntil([&] { return !r.p.Get_Parameter(keys::LXAM1xx).isTrue(); }));
  // LXAM1xx is already down because the update has begun, but DATAUPDATE is still up because the
  // pass has not ended. This is the state in which the update must wait.
  EXPECT_TRUE(r.p.Get_Parameter(keys::DATAUPDATE).isTrue());
  gate.release();
  monitor.join();
  update.join();
  // The pass finishes its second query before the first firmware line goes out, so the two do not
  // mix on the link.
  EXPECT_EQ(r.device.events(), (std::vector<std::string>{kPower, kWavelength, ":SYSTEM:A 1;", ":;"}));
  // A pass while the update runs would not talk: LXAM1xx is back only at the end.
  EXPECT_TRUE(r.p.Get_Parameter(keys::LXAM1xx).isTrue());
}

TEST(LXAM1xxUpdate, StopOrShutdownEndsTheUpdatesWaitsAtOnce) {
  using Timing = session::LXAM1xxLogic::Timing;
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stop" : "SHUTDOWN");
    // A pause far beyond the test's bound: only the stop can end it in time.
    Rig r(Timing{10ms, std::chrono::minutes(10)});
    // Empty until the update has returned. The mutex guards it because the worker writes it and
    // the test reads it.
    std::optional<LxamUpdateOutcome> outcome;
    std::mutex m;
    r.workers.start("LXAM1xx-firmware", [&] {
      const auto o = r.logic.updatefirmware(true);
      std::lock_guard lock(m);
      outcome = o;
    });
    // The label is hidden before the pause ends, so this report shows that the update is past its
    // lines when the stop comes.
    ASSERT_TRUE(waitUntil([&] { return r.reports.has("hide progress"); }));
    if (byStop) r.workers.stop();
    else r.p.Add_Parameter(keys::SHUTDOWN, true);
    ASSERT_TRUE(r.workers.waitIdle(30s)) << "the pause went on";
    std::lock_guard lock(m);
    // Done and not Stopped: no line was left to send, and the stop merely cut the pause short.
    EXPECT_EQ(outcome, LxamUpdateOutcome::Done);
    // The rate goes back all the same (no page was fetched: no lines).
    EXPECT_EQ(r.device.events(), (std::vector<std::string>{kHigh, "baud 115200", kLow, "baud 9600"}));
  }
}

TEST(LXAM1xxUpdate, StopBetweenLinesEndsTheUpdateBeforeTheNextOne) {
  Rig r;
  r.offer(firmwareLines(10));
  r.device.setReply([&](const std::string& command) {
    if (command == ":SYSTEM:LINE 3;") r.workers.stop();
    return Device::standard(command);
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(r.logic.updatefirmware(true), LxamUpdateOutcome::Stopped);
  const std::string console = testing::internal::GetCapturedStdout();
  // The rate is put back after a stop too, so the device is not left at 115200.
  EXPECT_EQ(r.device.events(), (std::vector<std::string>{kHigh, "baud 115200", ":SYSTEM:LINE 1;", ":SYSTEM:LINE 2;",
                                                         ":SYSTEM:LINE 3;", kLow, "baud 9600"}));
  EXPECT_NE(console.find("Upgrade stopped at line 4 of 10: the console is closing\n"), std::string::npos) << console;
  EXPECT_TRUE(r.p.Get_Parameter(keys::LXAM1xx).isTrue());
}

TEST(LXAM1xxTexts, FormatsOfTheTab) {
  EXPECT_EQ(session::lxamPowerRange(-10, 10), "-10 - 10 dBm");
  EXPECT_EQ(session::lxamWavelengthRange(1527.4, 1566.6), "1527 - 1567 nm");
  EXPECT_EQ(session::lxamVersionText(215), "TS 215");
  EXPECT_EQ(session::lxamProgressText(303, 350), "Upgrade 086 Percent Complete");
  EXPECT_EQ(session::lxamProgressText(350, 350), "Upgrade 100 Percent Complete");
  EXPECT_EQ(session::lxamUnansweredText(12, 350), "Upgrade ended: 12 of 350 lines got no reply from the device");
  EXPECT_EQ(session::lxamWavelengthCommand(1560), ":SYSTEM:WAVELENGTH 1560;");
}
