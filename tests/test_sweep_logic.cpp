// The Sweep tab's logic without a window: the plan from the tab's fields and the lines
// that refuse it, the progress line, the plot's frame of one reading against the
// stepped value, the CSV, the ranges offered, and SweepRun's reports against the
// in-process simulated laser (a whole sweep, a refused start, a stop from another
// thread during a dwell, a disconnect, one sweep at a time).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "IdentifiedSimLaser.h"
#include "TempDir.h"
#include "link/ITLAConstants.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/LaserLimits.h"
#include "session/SweepLogic.h"
#include "state/ParameterKeys.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

using namespace lorvex;
using namespace lorvex::testing;
using namespace std::chrono_literals;
namespace sweep = lorvex::session::sweep;
using sweep::Mode;

namespace {

// An empty part is found in any text, so a table row has to carry real words or it checks nothing.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A plan that passes as it stands: 10, 11 and 12 dBm, no dwell, one cycle. Each refused row spoils
// a single field of it, so the refusal can only come from that field. The numbers are text because
// the fields hold what was typed.
sweep::Fields powerFields() {
  return {.mode = "power", .start = "10", .stop = "12", .step = "1", .list = "", .dwell = "0", .cycles = "1"};
}

// One row of the table. The change is a plain function pointer, so the lambdas in the rows cannot
// capture anything.
struct FieldsCase {
  const char* name;
  void (*change)(sweep::Fields&);
  const char* problem;  // a part of the refusal; nullptr: a plan
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FieldsCase. Without it a failure would print the row as raw bytes.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

// The names become part of the test names, so they must be unique and made of letters and digits.
// The list row mixes a comma, a semicolon and stray blanks, and leaves start, stop and step filled
// in to show that the list wins.
const FieldsCase kFieldsCases[] = {
    {"StartStopStep", [](sweep::Fields&) {}, nullptr},
    {"AListInPlaceOfTheRange", [](sweep::Fields& f) { f.list = " 11, 10.5;12 "; }, nullptr},
    {"NoMode", [](sweep::Fields& f) { f.mode = ""; }, "choose what to sweep"},
    {"StartNoNumber", [](sweep::Fields& f) { f.start = "ten"; }, "the start is no number"},
    {"StopNoNumber", [](sweep::Fields& f) { f.stop = "1,5"; }, "the stop is no number"},
    {"StepNoNumber", [](sweep::Fields& f) { f.step = ""; }, "the step is no number"},
    {"StepLeadingAway", [](sweep::Fields& f) { f.step = "-1"; }, "the step must lead from the start to the stop"},
    {"ListWithAWord", [](sweep::Fields& f) { f.list = "10, x"; }, "the list holds something that is no number"},
    {"DwellNegative", [](sweep::Fields& f) { f.dwell = "-5"; }, "the dwell is a whole number of ms"},
    {"DwellFraction", [](sweep::Fields& f) { f.dwell = "2.5"; }, "the dwell is a whole number of ms"},
    {"NoCycle", [](sweep::Fields& f) { f.cycles = "0"; }, "cycles is a whole number from 1"},
    // checkPlan's own line, with the laser's limits.
    {"PowerAboveTheLaser", [](sweep::Fields& f) { f.stop = "99"; }, "is outside the laser's"},
    {"ModeTheLaserLacks", [](sweep::Fields& f) { f.mode = "silk"; }, "this laser does not offer silk steps"},
};

class FromFields : public ::testing::TestWithParam<FieldsCase> {};

}  // namespace

TEST_P(FromFields, APlanOrTheLineThatSaysWhyNot) {
  const FieldsCase& c = GetParam();
  IdentifiedSimLaser laser;
  sweep::Fields fields = powerFields();
  c.change(fields);
  const sweep::PlanFromFields planned = sweep::planFromFields(fields, laser.parameters);
  // A refused row must give no plan and a line to show. Only a part of the line is compared, so
  // its wording around that part may change.
  if (c.problem) {
    EXPECT_FALSE(planned.plan);
    EXPECT_TRUE(has(planned.problem, c.problem)) << planned.problem;
    return;
  }
  ASSERT_TRUE(planned.plan) << planned.problem;
  EXPECT_EQ(planned.plan->mode, Mode::Power);
  // The fields name no readings here, so the plan takes the laser's default ones.
  EXPECT_EQ(planned.plan->readings, sweep::defaultReadings(laser.parameters));
  EXPECT_EQ(planned.plan->cycles, 1);
  // The list keeps the order it was typed in: 11, 10.5, 12 is neither sorted nor filled up from
  // the range 10 to 12, which would have given 10, 11, 12.
  if (!fields.list.empty()) {
    EXPECT_EQ(planned.plan->values, (std::vector<double>{11, 10.5, 12}));
  } else {
    EXPECT_EQ(planned.plan->values, (std::vector<double>{10, 11, 12}));
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, FromFields, ::testing::ValuesIn(kFieldsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SweepFields, DwellCyclesAndTwoWayGoIntoThePlan) {
  IdentifiedSimLaser laser;
  sweep::Fields fields = powerFields();
  // Blanks around a number are accepted, so this is 250 ms and no refusal.
  fields.dwell = " 250 ";
  fields.cycles = "3";
  fields.twoWay = true;
  const auto planned = sweep::planFromFields(fields, laser.parameters);
  ASSERT_TRUE(planned.plan) << planned.problem;
  EXPECT_EQ(planned.plan->dwell, 250ms);
  EXPECT_EQ(planned.plan->cycles, 3);
  EXPECT_TRUE(planned.plan->twoWay);
}

TEST(SweepFields, TheRangesOfferedAreTheLasersOwnAndRunAsTheyStand) {
  IdentifiedSimLaser laser;
  const auto limits = session::laserLimits(laser.parameters);
  ASSERT_TRUE(limits);
  const sweep::Range power = sweep::defaultRange(Mode::Power, laser.parameters);
  // The limits are whole hundredths of a dBm, so 700 stands for 7 dBm. The comparison is exact:
  // the offered text has to read back as the very same number.
  EXPECT_EQ(std::stod(power.start), static_cast<double>(limits->powerLow) / 100);
  EXPECT_EQ(std::stod(power.stop), static_cast<double>(limits->powerHigh) / 100);
  const sweep::Range fine = sweep::defaultRange(Mode::FineTune, laser.parameters);
  // The fine tune range lies evenly around 0, so the start is the stop with its sign turned.
  EXPECT_EQ(std::stod(fine.start), -std::stod(fine.stop));
  const sweep::Range channel = sweep::defaultRange(Mode::Channel, laser.parameters);
  EXPECT_EQ(channel.start + " " + channel.stop + " " + channel.step, "1 10 1");
  // Each offered range is a plan the laser takes, in about ten steps.
  for (Mode mode : sweep::offeredModes(laser.parameters)) {
    const sweep::Range r = sweep::defaultRange(mode, laser.parameters);
    // The range goes through the same text fields an operator fills, so a number written too
    // coarsely, or rounded past a limit, would be refused here. The channel range 1 to 10 by 1,
    // for example, comes back as ten values.
    const auto planned = sweep::planFromFields({.mode = sweep::info(mode).name,
                                                .start = r.start,
                                                .stop = r.stop,
                                                .step = r.step,
                                                .list = "",
                                                .dwell = "0",
                                                .cycles = "1"},
                                               laser.parameters);
    ASSERT_TRUE(planned.plan) << sweep::info(mode).name << ": " << planned.problem;
    EXPECT_GE(planned.plan->values.size(), 2u) << sweep::info(mode).name;
    EXPECT_LE(planned.plan->values.size(), 12u) << sweep::info(mode).name;
  }
}

TEST(SweepFields, TheReadingsOfferedAreTheLasersChannelsWithoutNop) {
  IdentifiedSimLaser laser;
  const auto choices = sweep::readingChoices(laser.parameters);
  ASSERT_FALSE(choices.empty());
  EXPECT_EQ(choices.front(), (sweep::ReadingChoice{"power", "Output power", "dBm"}));
  for (const auto& c : choices) EXPECT_NE(c.key, "NOP");
  // A row without a label is offered by its name.
  const auto tec = std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.key == "TECcurrent"; });
  // Stops the test before the end iterator is dereferenced below if the channel is not offered.
  ASSERT_NE(tec, choices.end());
  EXPECT_EQ(tec->caption, "TECcurrent(mA)");
}

TEST(SweepText, ProgressAndTimeLeft) {
  // Time left shows as minutes and seconds, with hours only when needed: 754 s is 12 * 60 + 34, so
  // 12:34, and 3725 s is 3600 + 2 * 60 + 5, so 1:02:05. Parts of a second are dropped, 7.4 s being
  // 0:07. No estimate yet and nothing left both leave the time out.
  const struct {
    sweep::Progress progress;
    const char* text;
  } cases[] = {
      {{0, 10, std::nullopt}, "0 of 10 steps"},
      {{3, 10, 7400ms}, "3 of 10 steps, about 0:07 left"},
      {{1, 500, 754'000ms}, "1 of 500 steps, about 12:34 left"},
      {{1, 90000, 3'725'000ms}, "1 of 90000 steps, about 1:02:05 left"},
      // At the end no time is left to tell.
      {{10, 10, 0ms}, "10 of 10 steps"},
  };
  for (const auto& c : cases) EXPECT_EQ(sweep::progressText(c.progress), c.text);
}

namespace {

// Builds a step as a sweep would report it. The readings stand in the order of the plan's
// readings, and an empty optional is a reading that got no answer. Cycle and times keep their
// defaults.
sweep::Step step(int index, double value, std::vector<std::optional<double>> readings,
                 sweep::Outcome outcome = sweep::Outcome::Done) {
  sweep::Step s;
  s.index = index;
  s.value = value;
  s.outcome = outcome;
  s.readings = std::move(readings);
  return s;
}

}  // namespace

TEST(SweepFrame, TheChosenReadingAgainstTheSteppedValueBrokenWhereItIsMissing) {
  // The whole two-way order would be 10, 11, 12, 13, 12, 11, 10. The steps below hold the first
  // five, so the frame is that of a sweep still under way.
  const sweep::Plan plan{
      .mode = Mode::Power, .values = {10, 11, 12, 13}, .twoWay = true, .readings = {"power", "lasertemp"}};
  const sweep::ReadingChoice temperature{"lasertemp", "Laser Temperature", "\u00b0C"};
  // Two-way: the way back comes after the far end, in the order it ran.
  const std::vector<sweep::Step> steps = {step(0, 10, {9.9, 40.0}), step(1, 11, {10.9, 40.5}),
                                          step(2, 12, {std::nullopt, std::nullopt}, sweep::Outcome::Refused),
                                          step(3, 13, {12.9, 41.5}), step(4, 12, {11.9, 41.0})};
  // The 1 is the place of the chosen reading within each step's readings: 0 is power, 1 is
  // lasertemp. The caption and unit for the y axis come from the choice.
  const session::graph::GraphFrame frame = sweep::sweepFrame(plan, steps, 1, temperature);
  using Points = std::vector<std::pair<double, double>>;
  EXPECT_EQ(frame.points, (Points{{10, 40.0}, {11, 40.5}, {13, 41.5}, {12, 41.0}}));
  // Line starts are indices into the points, not into the steps. The refused step at 12 leaves no
  // point, so points 0 and 1 form one line and points 2 and 3 the next, with no stroke drawn
  // across the gap.
  EXPECT_EQ(frame.lineStarts, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(frame.xTitle, "Power (dBm)");
  EXPECT_EQ(frame.yTitle, "Laser Temperature (\u00b0C)");
  EXPECT_TRUE(frame.note.empty());
  // The x axis holds the whole plan from the first step on; the y axis the readings.
  ASSERT_TRUE(frame.x && frame.y);
  EXPECT_LE(frame.x->lo, 10);
  EXPECT_GE(frame.x->hi, 13);
  EXPECT_LE(frame.y->lo, 40.0);
  EXPECT_GE(frame.y->hi, 41.5);
  EXPECT_LT(frame.y->hi - frame.y->lo, 5) << "the y axis follows the readings, not a fixed span";
  EXPECT_FALSE(frame.standIn);

  // Before the first reading the axes stand and the plot says why it draws nothing.
  const session::graph::GraphFrame none = sweep::sweepFrame(plan, {}, 0, {"power", "Output power", "dBm"});
  EXPECT_TRUE(none.points.empty());
  EXPECT_FALSE(none.note.empty());
  ASSERT_TRUE(none.x);
  EXPECT_LE(none.x->lo, 10);
  // A reading the plan did not take draws nothing, never a stand-in 0.
  const session::graph::GraphFrame other = sweep::sweepFrame(plan, steps, 7, {"TECcurrent", "TECcurrent(mA)", "mA"});
  EXPECT_TRUE(other.points.empty());
}

// With one value the lowest and the highest are the same, and an axis taken straight from them
// would have no width. The strict comparisons demand room on both sides, on x and on y.
TEST(SweepFrame, ASingleValueStillGetsAnAxisAroundIt) {
  const sweep::Plan plan{.mode = Mode::FineTune, .values = {0.5}, .readings = {"power"}};
  const auto frame = sweep::sweepFrame(plan, {step(0, 0.5, {3.0})}, 0, {"power", "Output power", "dBm"});
  ASSERT_TRUE(frame.x && frame.y);
  EXPECT_LT(frame.x->lo, 0.5);
  EXPECT_GT(frame.x->hi, 0.5);
  EXPECT_LT(frame.y->lo, 3.0);
  EXPECT_GT(frame.y->hi, 3.0);
}

TEST(SweepCsvText, TheHeadThenOneRowPerStepWithEmptyCellsForMissingReadings) {
  const std::string head = "# console: 1\nftf [GHz],time_iso,elapsed_s,outcome,power [dBm]\n";
  const std::string text =
      sweep::csvText(head, {step(0, 0.25, {3.5}), step(1, 0.5, {std::nullopt}, sweep::Outcome::Refused)});
  // The head must come first and unchanged. This check also guards the cut below, since substr
  // throws when the text is shorter than the head.
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  const std::string rows = text.substr(head.size());
  // Two steps give two line breaks, so the last row is ended as well and another row can be
  // appended after it.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
  EXPECT_EQ(rows.rfind("0.25,", 0), 0u) << rows;
  EXPECT_TRUE(has(rows, ",done,3.5\n")) << rows;
  // The missing reading is the last column, so its empty cell shows as a comma right before the
  // line break.
  EXPECT_TRUE(has(rows, ",refused,\n")) << rows;
}

namespace {

// The laser, the console's pieces a sweep uses, and every report SweepRun handed out.
struct Rig : IdentifiedSimLaser {
  // The sweep takes ownership of the link it is given, while the rig's own link has to live on for
  // the measurements. This wrapper can be given away and destroyed freely; it only passes calls
  // through.
  class Forward final : public RegisterLink {
   public:
    explicit Forward(RegisterLink& link) : link_(link) {}
    Reply ITLA(int reg, int data, int rw) override { return link_.ITLA(reg, data, rw); }
    Reply ITLA(const std::string& command) override { return link_.ITLA(command); }
    int ITLALastError() const override { return link_.ITLALastError(); }

   private:
    RegisterLink& link_;
  };

  // Each call of the factory makes a new wrapper around the same simulated link.
  sweep::SweepRun run{[this] { return std::make_unique<Forward>(link); },
                      parameters,
                      measurements,
                      workers,
                      [this](sweep::SweepReport r) {
                        std::lock_guard lock(mutex);
                        // The hook runs before the report is stored and while the mutex is held,
                        // so it must not call steps() or lastStatus(): they lock the same mutex,
                        // which is not recursive. It has to come before the move below, which
                        // empties the report.
                        if (onReport) onReport(r);
                        reports.push_back(std::move(r));
                        changed.notify_all();
                      },
                      {1ms, 2000ms}};

  // Returns copies taken under the lock, so a test can look while the sweep still reports from
  // another thread.
  std::vector<sweep::Step> steps() {
    std::lock_guard lock(mutex);
    std::vector<sweep::Step> out;
    for (const auto& r : reports)
      if (r.step) out.push_back(*r.step);
    return out;
  }
  // Searches from the newest report backwards, because not every report carries a status. Empty if
  // none did.
  std::string lastStatus() {
    std::lock_guard lock(mutex);
    for (auto it = reports.rbegin(); it != reports.rend(); ++it)
      if (it->status) return *it->status;
    return {};
  }

  // The order of these members matters: the series needs the directory, the measurements need the
  // series, and the workers need the thread registry. Members are built from top to bottom and
  // destroyed in reverse.
  TempDir dir;
  Measurementlog series{parameters, dir.path(), [](const std::string&) {}};
  Measurements measurements{link, parameters, series};
  ThreadRegistry threads;
  WorkerGroup workers{threads};

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<sweep::SweepReport> reports;
  std::function<void(const sweep::SweepReport&)> onReport;  // under mutex
};

// Power comes first in the readings, and the whole sweep test relies on that when it compares
// readings[0] with the set point.
sweep::Plan powerPlan(std::vector<double> values) {
  return {.mode = Mode::Power, .values = std::move(values), .readings = {"power", "lasertemp"}};
}

}  // namespace

TEST(SweepRun, AWholeSweepReportsItsStartEachStepWithProgressAndItsEnd) {
  Rig rig;
  // claim() comes before run() and reserves the sweep, so running() is already true before the
  // first step. Here run() works on the test's own thread and returns once the sweep is over.
  ASSERT_TRUE(rig.run.claim());
  EXPECT_TRUE(rig.run.running());
  const sweep::Result result = rig.run.run(powerPlan({10, 11, 12}), "/dev/pts/7");
  EXPECT_EQ(result.end, sweep::End::Completed);
  EXPECT_FALSE(rig.run.running());

  const auto& r = rig.reports;
  // One opening report, a step and a progress report for each of three values, and one at the end
  // make 1 + 3 * 2 + 1 = 8. The reports are read without the lock because run() has returned.
  ASSERT_GE(r.size(), 8u);
  // First: running, no step yet.
  EXPECT_EQ(r.front().running, true);
  EXPECT_EQ(r.front().progress, "0 of 3 steps");
  EXPECT_FALSE(r.front().started);
  // The first step carries the sweep's start: its plan and the CSV's head.
  ASSERT_TRUE(r[1].started && r[1].step);
  EXPECT_EQ(r[1].started->plan.values, (std::vector<double>{10, 11, 12}));
  const std::string& head = r[1].started->head;
  EXPECT_EQ(head.rfind("# ", 0), 0u) << head;
  EXPECT_TRUE(has(head, "/dev/pts/7")) << head;
  EXPECT_TRUE(has(head, "power_set [dBm],time_iso,elapsed_s,outcome,power [dBm],lasertemp")) << head;
  // Each step, then its progress, in order.
  const auto steps = rig.steps();
  ASSERT_EQ(steps.size(), 3u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].value, 10 + static_cast<double>(i));
    ASSERT_EQ(steps[i].readings.size(), 2u);
    // The simulated laser's output follows its set point.
    ASSERT_TRUE(steps[i].readings[0]);
    EXPECT_NEAR(*steps[i].readings[0], 10 + static_cast<double>(i), 1e-9);
  }
  EXPECT_EQ(r[r.size() - 2].progress, "3 of 3 steps");
  EXPECT_EQ(r.back().running, false);
  EXPECT_EQ(r.back().status, "sweep done: 3 steps");
  // Free for the next sweep.
  EXPECT_TRUE(rig.run.claim());
}

TEST(SweepRun, AStartTheLasersStateRefusesSaysWhyAndShowsNoStep) {
  Rig rig;  // the output is off: no fine tune
  ASSERT_TRUE(rig.run.claim());
  const sweep::Result result =
      rig.run.run({.mode = Mode::FineTune, .values = {0.1, 0.2}, .readings = {"power"}}, "port");
  EXPECT_EQ(result.end, sweep::End::Refused);
  EXPECT_TRUE(rig.steps().empty());
  // The start is only reported with a first step, so a refused sweep leaves nobody with a plan or
  // a CSV head.
  for (const auto& r : rig.reports) EXPECT_FALSE(r.started);
  EXPECT_TRUE(has(rig.lastStatus(), "Not started: the fine tune steps with the output on")) << rig.lastStatus();
  EXPECT_EQ(rig.reports.back().running, false);
  EXPECT_EQ(rig.reports.back().progress, "");
  EXPECT_FALSE(rig.run.running());
}

TEST(SweepRun, AStopFromAnotherThreadEndsTheDwellAtOnce) {
  Rig rig;
  ASSERT_TRUE(rig.run.claim());
  sweep::Plan plan = powerPlan({10, 11, 12});
  plan.dwell = 10min;  // far longer than any test: only the stop ends it
  // Runs the sweep on its own thread so that this one can stop it. The future is declared after
  // the rig and the plan, so it is destroyed, and waits for the thread, before they go.
  auto running = std::async(std::launch::async, [&] { return rig.run.run(plan, "port"); });
  {
    std::unique_lock lock(rig.mutex);
    // The predicate is tested before the first wait, so a step reported earlier is not missed. The
    // block ends before stop() because the sweep needs this mutex to report its end.
    ASSERT_TRUE(rig.changed.wait_for(lock, 30s, [&] {
      for (const auto& r : rig.reports)
        if (r.step) return true;
      return false;
    }));
  }
  rig.run.stop();
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  const sweep::Result result = running.get();
  EXPECT_EQ(result.end, sweep::End::Stopped);
  // The second step never ran: the stop ended the wait and the sweep with it.
  EXPECT_EQ(rig.steps().size(), 1u);
  EXPECT_EQ(rig.lastStatus(), "sweep stopped after 1 of 3 steps");
  EXPECT_FALSE(rig.run.running());
}

TEST(SweepRun, ADisconnectEndsTheSweepAfterTheStepInFlight) {
  Rig rig;
  // Set before run(), so no report can slip past it. Nothing calls stop() here; the sweep has to
  // notice the store's change by itself.
  rig.onReport = [&](const sweep::SweepReport& r) {
    // The store says the link went as the first step is reported.
    if (r.step && r.step->index == 0) rig.parameters.Add_Parameter(keys::Connected, false);
  };
  ASSERT_TRUE(rig.run.claim());
  const sweep::Result result = rig.run.run(powerPlan({10, 11, 12, 13, 14}), "port");
  // A disconnect ends as Stopped, just as an operator's stop does. Only the status line tells the
  // two apart.
  EXPECT_EQ(result.end, sweep::End::Stopped);
  EXPECT_EQ(rig.steps().size(), 1u);
  EXPECT_EQ(rig.lastStatus(), "sweep stopped after 1 of 5 steps: the laser was disconnected");
}

TEST(SweepRun, OneSweepAtATimeAndAStopBeforeTheStartRunsNoStep) {
  Rig rig;
  ASSERT_TRUE(rig.run.claim());
  // The claim alone blocks a second one, even though run() has not been called yet.
  EXPECT_FALSE(rig.run.claim());
  // A stop between claim() and run() has to be remembered. run() is still called, since it is what
  // reports the end and frees the claim.
  rig.run.stop();
  const sweep::Result result = rig.run.run(powerPlan({10, 11}), "port");
  EXPECT_EQ(result.end, sweep::End::Stopped);
  EXPECT_TRUE(rig.steps().empty());
  // The stop belonged to that sweep: the next one runs whole.
  ASSERT_TRUE(rig.run.claim());
  // Drops the first sweep's reports, so the steps counted below are those of the second alone.
  rig.reports.clear();
  EXPECT_EQ(rig.run.run(powerPlan({10, 11}), "port").end, sweep::End::Completed);
  EXPECT_EQ(rig.steps().size(), 2u);
}
