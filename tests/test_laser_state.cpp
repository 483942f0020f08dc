// The Settings tab's lower half without a window: the refresh from the laser's
// registers, the monitor's bit texts, and switching the output, hush mode and Silk Sweep.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LaserModel.h"
#include "ScriptedLink.h"
#include "SimLaserLink.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/LaserState.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/ShutdownEnding.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

namespace {

using namespace std::chrono_literals;
using lorvex::Parameters;
using lorvex::Reply;
using lorvex::testing::ScriptedLink;
using lorvex::testing::waitUntil;
namespace keys = lorvex::keys;
namespace session = lorvex::session;
using session::LaserPanel;
using session::TurnOn;
using V = session::Visibility;

// ------------------------------------------------------------------ refresh

// The nine widgets of a panel in a fixed order, for compact expectations:
// Enable, Disable, Enable Hush, Disable Hush, Enable SilkSweep, Disable SilkSweep,
// power, frequency, wavelength entries; 'S' shown, 'H' hidden, '-' kept.
std::string shape(const LaserPanel& p) {
  // Widgets print in declaration order of the tables below, so a letter's position names the
  // widget. "HSHSSHHHH" reads Enable hidden, Disable shown, Enable Hush hidden, Disable Hush
  // shown, Enable SilkSweep shown and the last four hidden.
  std::string s;
  for (V v : {p.enable, p.disable, p.enableHush, p.disableHush, p.enableSweep, p.disableSweep, p.power, p.frequency,
              p.wavelength})
    s += v == V::Shown ? 'S' : v == V::Hidden ? 'H' : '-';
  return s;
}

// Feeds ready register values to refreshPanel, so no link is needed. The table fixes the order in
// which the values decide: the output first, then hush, then Silk Sweep; a missing value leaves
// undecided whatever depends on it.
TEST(LaserRefresh, ButtonsAndEntriesFromTheRegisters) {
  // An empty optional stands for a register that gave no value, which differs from a register
  // holding 0: 0 in the first place means off, empty means no link.
  const std::optional<long> none;
  struct Case {
    const char* name;
    // In order: output register, hush mode, sweep, then the two flags for hush available and Silk
    // Sweep allowed. The output counts as on when bit 3 is set, so 8 and 0x0F are both on.
    session::LaserRegisters regs;
    const char* shape;  // see shape()
  } cases[] = {
      {"no link", {none, none, none, true, true}, "---------"},
      {"off", {0, none, none, true, true}, "SHHHHHSSS"},
      {"off, no features", {0, none, none, false, false}, "SHHHHHSSS"},
      {"on, hush, sweeping", {8, 2, 1, true, true}, "HSHSHSHHH"},
      {"on, hush, not sweeping", {8, 2, 0, true, true}, "HSHSSHHHH"},
      {"on, hush, Silk Sweep not allowed", {8, 2, none, true, false}, "HSHSHHHHH"},
      {"any mode but 0 is hush", {8, 1, 0, true, true}, "HSHSSHHHH"},
      {"on, normal mode", {8, 0, none, true, true}, "HSSHHHSHH"},
      // Without hush the Silk Sweep buttons and the power entry keep their state.
      {"on, hush not available", {8, none, none, false, true}, "HSHH---HH"},
      {"bit 3 among others", {0x0F, 0, none, true, true}, "HSSHHHSHH"},
      // The link went during the refresh: what the missing read decides stays.
      {"mode read brought nothing", {8, none, none, true, true}, "HS-----HH"},
      {"sweep read brought nothing", {8, 2, none, true, true}, "HSHS--HHH"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape(session::refreshPanel(c.regs)), c.shape) << c.name;
    // A refresh leaves the status line alone, so the last message of a switch action stays
    // readable.
    EXPECT_FALSE(session::refreshPanel(c.regs).status) << c.name;
  }
}

// Checks the exact sequence of registers, since each read costs a request on the link. The output
// register is read twice in every case here; the hush mode follows only when the output is on and
// hush is available, the sweep only in hush mode with Silk Sweep allowed.
TEST(LaserRefresh, ReadsOnlyWhatItNeeds) {
  struct Case {
    const char* name;
    // The mode is 2 even in the cases that must not read it, so a skipped read comes from the
    // condition before it and not from the mode's value.
    long resena, mode;
    bool hush, sweep;
    std::vector<int> reads;
  } cases[] = {
      {"off", 0, 2, true, true, {0x32, 0x32}},
      {"on without hush", 8, 2, false, true, {0x32, 0x32}},
      {"on, normal mode", 8, 0, true, true, {0x32, 0x32, 0x90}},
      {"on, hush, no Silk Sweep", 8, 2, true, false, {0x32, 0x32, 0x90}},
      {"on, hush, Silk Sweep", 8, 2, true, true, {0x32, 0x32, 0x90, 0xE5}},
  };
  for (const Case& c : cases) {
    // With NoReply a register that was not set brings no value, so a read of an unexpected
    // register does not pass for a zero.
    ScriptedLink link(ScriptedLink::Unknown::NoReply);
    link.set(0x32, c.resena);
    link.set(0x90, c.mode);
    link.set(0xE5, 1);
    Parameters p;
    p.Add_Parameter(keys::HushAvailable, c.hush);
    p.Add_Parameter(keys::SilkSweepAllowed, c.sweep);
    session::statusupdate(link, p);
    std::vector<int> reads;
    // The log keeps the requests in order, so the comparison catches a swapped or repeated read as
    // well as a missing one.
    for (const auto& r : link.log) reads.push_back(r.reg);
    EXPECT_EQ(reads, c.reads) << c.name;
  }
  // No value on the first read: no link, nothing changes, nothing more is read.
  ScriptedLink closed(ScriptedLink::Unknown::NoReply);
  Parameters p;
  // A default panel keeps every widget and carries no text, which makes it the value for "change
  // nothing".
  EXPECT_EQ(session::statusupdate(closed, p), LaserPanel{});
  EXPECT_EQ(closed.log.size(), 1u);
}

// The pending text is bits 8 to 15 in eight digits: 0x0300 shifted right by 8 is 3, "00000011".
// The status text has at least 16 digits and grows for larger values, so 65536 gives 17 digits
// while its pending byte is 0.
TEST(LaserMonitor, BitTexts) {
  struct Case {
    long value;
    const char* pending;
    const char* status;
  } cases[] = {
      {0x0300, "00000011", "0000001100000000"}, {5, "00000000", "0000000000000101"},
      {0xFF00, "11111111", "1111111100000000"}, {0xFFFF, "11111111", "1111111111111111"},
      {65536, "00000000", "10000000000000000"},  // the no-response value
      {0, "00000000", "0000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session::pendingBits(c.value), c.pending) << c.value;
    EXPECT_EQ(session::statusBits(c.value), c.status) << c.value;
  }
}

TEST(LaserMonitor, APassReadsWhileConnectedAndInterruptible) {
  ScriptedLink link(ScriptedLink::Unknown::NoReply);
  link.set(0x00, 0x0300);
  link.set(0x20, 5);  // 0x21 brings no value: its label stays
  Parameters p;
  // No parameter is set yet: a missing Connected key counts as not connected.
  EXPECT_FALSE(session::monitorPass(link, p).pending);
  p.Add_Parameter(keys::Connected, true);
  p.Add_Parameter(keys::Interupts, false);
  EXPECT_FALSE(session::monitorPass(link, p).pending);
  // An empty text alone could also come from a read without a value; the empty log proves that the
  // two passes above sent nothing.
  EXPECT_TRUE(link.log.empty());

  p.Add_Parameter(keys::Interupts, true);
  const session::MonitorTexts t = session::monitorPass(link, p);
  EXPECT_EQ(t.pending, "00000011");
  EXPECT_EQ(t.statusF, "0000000000000101");
  // An empty optional, not an empty string, is what tells the window to keep the old label.
  EXPECT_FALSE(t.statusW);
}

// ------------------------------------------------------------------ switching

// Records the switch's reports.
class RecordingView {
 public:
  // Reports can arrive on another thread, as in the test that runs enable_device on its own, so
  // recording and reading share the lock.
  void show(const LaserPanel& change) {
    std::lock_guard lock(mutex_);
    panels_.push_back(change);
  }
  // Returns a copy made under the lock, so a test can examine it while further reports come in.
  std::vector<LaserPanel> panels() const {
    std::lock_guard lock(mutex_);
    return panels_;
  }
  // Takes no lock of its own: panels() does, and locking the same std::mutex twice on one thread
  // is undefined behaviour. Reports without a status text are skipped.
  std::vector<std::string> statuses() const {
    std::vector<std::string> s;
    for (const auto& p : panels())
      if (p.status) s.push_back(*p.status);
    return s;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LaserPanel> panels_;
};

const char* const kWaiting = "Status: Laser status pending. Turning on";
const char* const kOn = "Status: Pending flags dropped. Laser is on.";
const char* const kOff = "Status: Turned Laser off.";

// Everything a LaserSwitch needs around a given link. Members are built in the order declared and
// destroyed in reverse, so laser, which refers to the others, must stay last. The link comes from
// the test and has to outlive this object.
struct Switch {
  // The second timing value is the time limit of the wait; std::nullopt sets none. The features
  // are switched on after laser is built, and tests change them again later, which works because
  // the switch looks at the parameters when it acts.
  explicit Switch(lorvex::RegisterLink& link, session::LaserSwitch::Timing timing = {1ms, std::nullopt})
      : measurements(link, p, series),
        laser(
            link, p, measurements, workers, [this](const LaserPanel& change) { view.show(change); }, timing) {
    p.Add_Parameter(keys::Connected, true);
    p.Add_Parameter(keys::HushAvailable, true);
    p.Add_Parameter(keys::SilkSweepAllowed, true);
  }
  lorvex::testing::TempDir dir;
  Parameters p;
  lorvex::Measurementlog series{p, dir.path(), [](const std::string&) {}};
  lorvex::Measurements measurements;
  lorvex::ThreadRegistry threads;
  RecordingView view;
  lorvex::WorkerGroup workers{threads, lorvex::shutdownEnding(p)};
  session::LaserSwitch laser;
};

// Runs a whole turn-on against the simulated laser, which holds its pending flags for 200 ms.
// There must be two reports: one when the wait begins and one when the flags have dropped.
TEST(LaserSwitch, EnableWaitsForThePendingFlagsOfTheSimulatedLaser) {
  sim::LaserConfig cfg;
  cfg.pendingTime = 200ms;
  sim::LaserModel model(cfg);
  lorvex::testing::SimLaserLink link(model);
  Switch s(link);

  EXPECT_EQ(s.laser.enable_device(), TurnOn::Settled);
  EXPECT_FALSE(s.laser.turningOn());
  const auto panels = s.view.panels();
  ASSERT_EQ(panels.size(), 2u);
  // Frequency and wavelength hide as soon as turning on begins, while the hush and sweep buttons
  // and the power entry wait for the outcome.
  EXPECT_EQ(shape(panels[0]), "HS-----HH");
  // During the wait the Disable button serves to stop it, so its text changes and has to be set
  // back at the end.
  EXPECT_EQ(panels[0].disableText, "Activating.\n Stop");
  EXPECT_EQ(panels[0].status, kWaiting);
  EXPECT_EQ(shape(panels[1]), "--S------");  // Enable Hush, as hush is available
  EXPECT_EQ(panels[1].disableText, "Disable");
  EXPECT_EQ(panels[1].status, kOn);
  EXPECT_EQ(model.registerValue(0x32), 8);

  // Without hush no hush button follows.
  s.p.Add_Parameter(keys::HushAvailable, false);
  EXPECT_EQ(s.laser.enable_device(), TurnOn::Settled);
  EXPECT_EQ(shape(s.view.panels().back()), "---------");
}

TEST(LaserSwitch, AnExecutionErrorOnEnableChangesNothingElse) {
  sim::LaserConfig cfg;
  cfg.refuseEnable = true;
  sim::LaserModel model(cfg);
  lorvex::testing::SimLaserLink link(model);
  Switch s(link);
  EXPECT_EQ(s.laser.enable_device(), TurnOn::Refused);
  const auto panels = s.view.panels();
  ASSERT_EQ(panels.size(), 1u);
  // Comparing with a panel that has only its status set catches a change to any widget or to the
  // Disable text, which shape() would not show.
  LaserPanel refused;
  refused.status = "Status: Laser returned error. Not turning on.";
  EXPECT_EQ(panels[0], refused);
  EXPECT_FALSE(s.laser.turningOn());
}

// The wait looks at the upper byte of the answer: 0xFF00 is still pending, 0x00FF is clear
// although its low byte is full. Counting the reads shows which answer ended the wait.
TEST(LaserSwitch, WhatTheWaitReadsFromRegisterZero) {
  struct Case {
    const char* name;
    std::vector<Reply> nops;  // the last repeats
    std::size_t reads;        // NOP reads until the end
  } cases[] = {
      {"clear at once", {Reply::number(0)}, 1},
      {"no-response value counts as clear", {Reply::number(0x0100), Reply::number(65536)}, 2},
      {"no value and transport errors keep it going",
       {Reply::none(), Reply::number(65535), Reply::number(0xFF00), Reply::number(0x00FF)},
       4},
  };
  for (const Case& c : cases) {
    ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
    std::size_t reads = 0;
    link.onRead = [&](int reg, int) {
      // Other registers answer 0 and are not counted, so the expected number covers the wait's own
      // reads alone.
      if (reg != lorvex::REG_Nop) return ScriptedLink::Answer{Reply::number(0)};
      // The index stops at the last entry: with two answers, reads 0, 1, 2 and 3 pick entries 0,
      // 1, 1 and 1. The count itself goes on rising.
      return ScriptedLink::Answer{c.nops[std::min(reads++, c.nops.size() - 1)]};
    };
    Switch s(link);
    EXPECT_EQ(s.laser.enable_device(), TurnOn::Settled) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
    EXPECT_EQ(s.view.statuses().back(), kOn) << c.name;
  }
}

TEST(LaserSwitch, DisableDuringTheWaitEndsItQuietly) {
  sim::LaserConfig cfg;
  // Far longer than the test runs, so the flags cannot drop by themselves and only the disable can
  // end the wait.
  cfg.pendingTime = std::chrono::hours(1);
  sim::LaserModel model(cfg);
  lorvex::testing::SimLaserLink link(model);
  Switch s(link, {50ms, std::nullopt});

  // A plain optional written by the other thread; it is read only after the join, which orders the
  // two accesses.
  std::optional<TurnOn> result;
  std::atomic<bool> done{false};
  std::thread enabling([&] {
    result = s.laser.enable_device();
    done = true;
  });
  // Disabling before the wait has begun would test nothing, so the main thread first waits for
  // turningOn().
  ASSERT_TRUE(waitUntil([&] { return s.laser.turningOn(); }));
  s.laser.disable_device();
  const bool ended = waitUntil([&] { return done.load(); });
  enabling.join();  // after a hang too, so that the failure is reported, not a crash
  ASSERT_TRUE(ended);

  EXPECT_EQ(result, TurnOn::Dropped);
  const auto statuses = s.view.statuses();
  // The dropped wait adds no report of its own: a late "Laser is on" or an ending text after
  // "Turned Laser off" would give a third entry.
  EXPECT_EQ(statuses, (std::vector<std::string>{kWaiting, kOff}));
  // Leaving hush mode comes before switching off.
  const auto w = link.writes();
  // Earlier writes belong to turning on, so only the last two are compared.
  EXPECT_EQ(std::vector(w.end() - 2, w.end()), (std::vector<std::pair<int, int>>{{0x90, 0}, {0x32, 0}}));
  const LaserPanel off = s.view.panels().back();
  EXPECT_EQ(shape(off), "SHHHHHSSS");
  EXPECT_EQ(off.disableText, "Disable");
  const sim::Frame nop = model.handle(lorvex::buildRequest(0, 0, false), sim::Clock::now());
  // Bytes 2 and 3 of the answer form one 16-bit value, high byte first. With an hour of pending
  // time, zero can only come from the disable.
  EXPECT_EQ(nop[2] << 8 | nop[3], 0);  // the laser dropped its flags too
}

// The flags stay pending throughout, so each case ends only through its own cause. Whatever the
// cause, the button text returns to "Disable" and turningOn() is false again.
TEST(LaserSwitch, TheWaitEndsWithTheLinkOrTheConsole) {
  enum class Cause { LinkClosed, Shutdown, WorkersStopped, TimeLimit };
  struct Case {
    const char* name;
    Cause cause;
    TurnOn result;
    const char* status;
  } cases[] = {
      {"link closed", Cause::LinkClosed, TurnOn::Ended, session::LaserSwitch::kEndedText},
      {"console shuts down", Cause::Shutdown, TurnOn::Ended, session::LaserSwitch::kEndedText},
      {"owner's workers stop", Cause::WorkersStopped, TurnOn::Ended, session::LaserSwitch::kEndedText},
      {"time limit", Cause::TimeLimit, TurnOn::TimedOut, session::LaserSwitch::kTimedOutText},
  };
  for (const Case& c : cases) {
    ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
    link.set(lorvex::REG_Nop, 0x0300);  // never settles
    std::optional<std::chrono::milliseconds> limit;
    // The other cases run without a limit; otherwise a slow machine could time out before their
    // cause takes effect.
    if (c.cause == Cause::TimeLimit) limit = 20ms;
    Switch s(link, {1ms, limit});
    int nops = 0;
    link.duringRequest = [&] {
      // The request is already in the log when this hook runs. The counter rises only for NOP
      // reads, and the cause strikes at the third, once the wait is under way.
      if (link.log.back().reg != lorvex::REG_Nop || ++nops != 3) return;
      if (c.cause == Cause::LinkClosed) s.p.Add_Parameter(keys::Connected, false);
      if (c.cause == Cause::Shutdown) s.p.Add_Parameter(keys::SHUTDOWN, true);
      if (c.cause == Cause::WorkersStopped) s.workers.stop();
    };
    EXPECT_EQ(s.laser.enable_device(), c.result) << c.name;
    const auto statuses = s.view.statuses();
    EXPECT_EQ(statuses, (std::vector<std::string>{kWaiting, c.status})) << c.name;
    EXPECT_EQ(s.view.panels().back().disableText, "Disable") << c.name;
    EXPECT_FALSE(s.laser.turningOn()) << c.name;
  }
}

// Each action makes one register write and one report. The shapes show how the buttons depend on
// each other: hush on offers Silk Sweep only if it is allowed, and sweeping hides Disable Hush
// until the sweep is off.
TEST(LaserSwitch, HushAndSweepButtons) {
  struct Case {
    const char* name;
    bool sweepAllowed;
    void (session::LaserSwitch::*action)();
    std::pair<int, int> write;
    const char* shape;
    const char* status;
  } cases[] = {
      {"hush on",
       true,
       &session::LaserSwitch::enablehush_device,
       {0x90, 2},
       "--HSSHH--",
       "Status: Turned on hushmode."},
      {"hush on, no Silk Sweep",
       false,
       &session::LaserSwitch::enablehush_device,
       {0x90, 2},
       "--HSHHH--",
       "Status: Turned on hushmode."},
      {"hush off",
       true,
       &session::LaserSwitch::disablehush_device,
       {0x90, 0},
       "--SHHHS--",
       "Status: Disabled hushmode."},
      {"sweep on", true, &session::LaserSwitch::enablesweep, {0xE5, 1}, "---HHSS--", "Status: enabled silk sweep"},
      {"sweep off", true, &session::LaserSwitch::disablesweep, {0xE5, 0}, "---SSH---", "Status: disabled silk sweep"},
  };
  for (const Case& c : cases) {
    ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
    Switch s(link);
    // Replaces the value set by the Switch constructor, and must come before the action that looks
    // at it.
    s.p.Add_Parameter(keys::SilkSweepAllowed, c.sweepAllowed);
    (s.laser.*c.action)();
    const auto w = link.writes();
    // Stops the test here when the count is wrong, as the next check indexes the first write.
    ASSERT_EQ(w.size(), 1u) << c.name;
    EXPECT_EQ(std::pair(w[0].reg, w[0].data), c.write) << c.name;
    ASSERT_EQ(s.view.panels().size(), 1u) << c.name;
    EXPECT_EQ(shape(s.view.panels()[0]), c.shape) << c.name;
    EXPECT_EQ(s.view.panels()[0].status, c.status) << c.name;
  }

  // Disable without hush available leaves register 144 alone.
  ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
  Switch s(link);
  s.p.Add_Parameter(keys::HushAvailable, false);
  s.laser.disable_device();
  ASSERT_EQ(link.writes().size(), 1u);
  EXPECT_EQ(link.writes()[0].reg, 0x32);
  // Both hush buttons keep their state, unlike "SHHHHHSSS" when hush is available; the rest of the
  // panel goes to off in the same way.
  EXPECT_EQ(shape(s.view.panels()[0]), "SH--HHSSS");
}

TEST(LaserSwitch, SweepOffsetIsMeasuredOnce) {
  ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
  Switch s(link);
  s.measurements.create_measurement();
  // Taken after create_measurement, so that its own entries do not count as growth.
  const auto before = s.measurements.size();
  s.laser.enablesweep();
  s.laser.disablesweep();
  s.laser.enablesweep();
  const auto names = s.measurements.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "SweepOffset"), 1);
  // The count by name catches a second SweepOffset; the size also catches an extra entry under
  // another name.
  EXPECT_EQ(s.measurements.size(), before + 1);
}

}  // namespace
