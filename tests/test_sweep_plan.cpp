// A sweep's plan without a link: the values from start, stop and step on each mode's
// grid, the order of two-way sweeps and cycles, the modes a laser offers, the checks
// against its limits with the messages an operator reads, and the sweep's CSV shape.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "IdentifiedSimLaser.h"
#include "session/CsvTable.h"
#include "session/SweepCsv.h"
#include "session/SweepPlan.h"
#include "state/ParameterKeys.h"

using namespace lorvex;
using namespace lorvex::testing;
namespace sweep = lorvex::session::sweep;
namespace csv = lorvex::session::csv;
using sweep::Mode;

TEST(SweepPlan, ValuesRunFromStartToStopOnTheModesGrid) {
  // The stop is taken only if a step lands on it: 0.3 from 0 ends at 0.9, as 1.2 would pass 1.
  // Power sits on hundredths of a dBm, so 10.013 becomes 10.01, and 10.026 lies past 10.02. The
  // row with too many values asks for 12 / 0.00001, about 1.2 million.
  const struct {
    const char* name;
    Mode mode;
    double start, stop, step;
    std::vector<double> values;
    const char* problem;  // part of it; empty: none
  } cases[] = {
      {"ftf both ways of 0", Mode::FineTune, -1, 1, 0.5, {-1, -0.5, 0, 0.5, 1}, ""},
      {"power downwards", Mode::Power, 15, 13, -1, {15, 14, 13}, ""},
      {"stop off the way", Mode::FineTune, 0, 1, 0.3, {0, 0.3, 0.6, 0.9}, ""},
      // 0.1 added three times is 0.30000000000000004: the grid keeps the count and the words.
      {"binary noise", Mode::Frequency, 193100, 193100.3, 0.1, {193100, 193100.1, 193100.2, 193100.3}, ""},
      {"on the register's grid", Mode::Power, 10, 10.02, 0.013, {10, 10.01}, ""},
      {"one value", Mode::Channel, 4, 4, 1, {4}, ""},
      {"no step", Mode::FineTune, 0, 1, 0, {}, "must lead from the start to the stop"},
      {"away from stop", Mode::FineTune, 0, 1, -0.1, {}, "must lead from the start to the stop"},
      {"too many", Mode::FineTune, -6, 6, 0.00001, {}, "more than 100000 values"},
  };
  for (const auto& c : cases) {
    const sweep::Values v = sweep::stepValues(c.mode, c.start, c.stop, c.step);
    // The sizes must agree before the loop below indexes both lists. A refused row expects no
    // values at all, not a shortened list.
    ASSERT_EQ(v.values.size(), c.values.size()) << c.name << ": " << v.problem;
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(v.values[i], c.values[i], 1e-9) << c.name;
    // Looks at the first character: an empty text in the table means the values are accepted
    // without a message.
    if (*c.problem == 0) {
      EXPECT_TRUE(v.problem.empty()) << c.name << ": " << v.problem;
    } else {
      EXPECT_NE(v.problem.find(c.problem), std::string::npos) << c.name << ": " << v.problem;
    }
  }
  // The words the set writes come from values exactly on the grid.
  for (double f : sweep::stepValues(Mode::Frequency, 193100, 193101, 0.1).values)
    EXPECT_DOUBLE_EQ(f * 10, std::round(f * 10));
}

// A two-way cycle of n values has 2n - 1 steps, so three values give five. The far end is not
// repeated, but the start is where two cycles meet: 1, 2, 1 and then 1, 2, 1 again. A single value
// has no way back and gives one step a cycle.
TEST(SweepPlan, TwoWayGoesBackWithoutTheFarEndTwiceAndCyclesRepeatTheWholeWay) {
  const struct {
    const char* name;
    std::vector<double> values;
    bool twoWay;
    int cycles;
    std::vector<double> order;
    std::vector<int> cycleOf;
  } cases[] = {
      {"one way", {1, 2, 3}, false, 1, {1, 2, 3}, {0, 0, 0}},
      {"two way", {1, 2, 3}, true, 1, {1, 2, 3, 2, 1}, {0, 0, 0, 0, 0}},
      {"two cycles one way", {1, 2}, false, 2, {1, 2, 1, 2}, {0, 0, 1, 1}},
      {"two cycles two way", {1, 2}, true, 2, {1, 2, 1, 1, 2, 1}, {0, 0, 0, 1, 1, 1}},
      {"a single value two way", {5}, true, 2, {5, 5}, {0, 1}},
  };
  for (const auto& c : cases) {
    sweep::Plan plan;
    plan.values = c.values;
    plan.twoWay = c.twoWay;
    plan.cycles = c.cycles;
    const auto order = sweep::stepOrder(plan);
    ASSERT_EQ(order.size(), c.order.size()) << c.name;
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The index runs on through all cycles and does not start again with each one, while the
      // cycle counts from 0.
      EXPECT_EQ(order[i].index, static_cast<int>(i)) << c.name;
      EXPECT_EQ(order[i].value, c.order[i]) << c.name << " step " << i;
      EXPECT_EQ(order[i].cycle, c.cycleOf[i]) << c.name << " step " << i;
    }
  }
}

TEST(SweepPlan, ALaserOffersTheModesItsTabsOffer) {
  // Joins the names in the order they are offered, so the order is checked along with the choice.
  // No modes give an empty text.
  auto modesOf = [](const Parameters& p) {
    std::string names;
    for (Mode m : sweep::offeredModes(p)) names += std::string(names.empty() ? "" : ",") + sweep::info(m).name;
    return names;
  };
  IdentifiedSimLaser lxtr700;
  EXPECT_EQ(modesOf(lxtr700.parameters), "freq,channel,ftf,power") << "silk only with a downloaded table";
  // The changes to this store add up: the Silk Jump count is still 8 when the grid is set to 0
  // below, so only the channels drop out there.
  lxtr700.parameters.Add_Parameter(keys::SilkJump_Count, 8);
  EXPECT_EQ(modesOf(lxtr700.parameters), "freq,channel,ftf,silk,power");
  lxtr700.parameters.Add_Parameter(keys::Grid, 0);
  EXPECT_EQ(modesOf(lxtr700.parameters), "freq,ftf,silk,power") << "no grid, no channels";

  // Another laser keeps its table out of reach: no SilkJump tab, no silk steps.
  IdentifiedSimLaser itla(*sim::registerPreset("itla"));
  itla.parameters.Add_Parameter(keys::SilkJump_Count, 8);
  EXPECT_EQ(modesOf(itla.parameters), "freq,channel,ftf,power");

  IdentifiedSimLaser icr(*sim::registerPreset("icr"));
  EXPECT_EQ(modesOf(icr.parameters), "");
  // A store that no laser has filled offers nothing.
  Parameters unidentified;
  EXPECT_EQ(modesOf(unidentified), "");
}

TEST(SweepPlan, APlanOutsideTheLasersLimitsIsRefusedWithTheLimits) {
  IdentifiedSimLaser laser;  // 191.5 to 196.25 THz, 7 to 18 dBm, +-6 GHz, 50 GHz grid from 193.1 THz
  // Four entries are channels 0 to 3, so 4 is the first one refused below.
  laser.parameters.Add_Parameter(keys::SilkJump_Count, 4);
  // Channel 1 is 193.1 THz, so channel 64 is 193.1 + 63 * 0.05 = 196.25 THz, exactly the upper
  // limit and still accepted; 65 would be 196.3. In the last row 60000 values alone stay under the
  // limit, but both ways make 119999 steps, so the steps are counted and not the values.
  const struct {
    const char* name;
    sweep::Plan plan;
    const char* says;  // part of the message; empty: accepted
  } cases[] = {
      {"ftf within", {.mode = Mode::FineTune, .values = {-6, 0, 6}, .readings = {"power"}}, ""},
      {"ftf beyond FTFR",
       {.mode = Mode::FineTune, .values = {0, 6.001}},
       "ftf 6.001 GHz is outside the laser's -6 to 6 GHz"},
      {"freq below LFL",
       {.mode = Mode::Frequency, .values = {191400}},
       "191400 GHz is outside the laser's 191500 to 196250 GHz"},
      {"power above OPSH", {.mode = Mode::Power, .values = {18.01}}, "outside the laser's 7 to 18 dBm"},
      {"channel on LFH", {.mode = Mode::Channel, .values = {1, 64}}, ""},
      {"channel past LFH", {.mode = Mode::Channel, .values = {1, 65}}, "channel 65 lies outside"},
      {"channel 0", {.mode = Mode::Channel, .values = {0}}, "channel 0 lies outside"},
      {"silk past the table",
       {.mode = Mode::SilkJump, .values = {4}},
       "not a channel of the downloaded table (0 to 3)"},
      {"unknown channel key",
       {.mode = Mode::Power, .values = {10}, .readings = {"power", "voltage"}},
       "no channel \"voltage\" on this laser; it has power, NOP, gaincurrent"},
      {"no values", {.mode = Mode::Power}, "no values"},
      {"no cycles", {.mode = Mode::Power, .values = {10}, .cycles = 0}, "cycles must be 1 or more"},
      {"too many steps",
       {.mode = Mode::Power, .values = std::vector<double>(60000, 10), .twoWay = true},
       "more than 100000 steps"},
  };
  for (const auto& c : cases) {
    // An empty answer means the plan is accepted; otherwise it is the line an operator reads.
    const std::string why = sweep::checkPlan(c.plan, laser.parameters);
    if (*c.says == 0) {
      EXPECT_EQ(why, "") << c.name;
    } else {
      EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
  }

  // Takes the table away again after the rows above needed it. The mode itself is now refused,
  // whatever the value, and the message lists the modes that remain.
  laser.parameters.Add_Parameter(keys::SilkJump_Count, 0);
  const std::string silk = sweep::checkPlan({.mode = Mode::SilkJump, .values = {0}}, laser.parameters);
  EXPECT_EQ(silk,
            "this laser does not offer silk steps (an LXTR700 with a downloaded Silk Jump table does); it offers "
            "freq, channel, ftf, power");
}

TEST(SweepCsv, TheHeaderNamesTheSteppedValueTheTimesTheOutcomeAndEachReadingWithItsUnit) {
  IdentifiedSimLaser laser;
  // NOP has no unit, so its column has no brackets. The channel column below goes without them for
  // the same reason.
  const sweep::Plan plan{.mode = Mode::FineTune, .values = {-1, 1}, .readings = {"power", "NOP", "lasertemp"}};
  EXPECT_EQ(sweep::csvHeader(plan, laser.parameters),
            "ftf [GHz],time_iso,elapsed_s,outcome,power [dBm],NOP,lasertemp [\u00b0C]\n");
  const sweep::Plan byChannel{.mode = Mode::Channel, .values = {1}, .readings = {"power"}};
  EXPECT_EQ(sweep::csvHeader(byChannel, laser.parameters), "channel,time_iso,elapsed_s,outcome,power [dBm]\n");

  sweep::Step step;
  // The elapsed time always gets three decimals, 2.5 becoming 2.500, while readings are written as
  // short as they go, 35.0 becoming 35. The missing middle reading leaves two commas side by side,
  // so later columns stay in place.
  step.value = -0.5;
  step.outcome = sweep::Outcome::NotSettled;
  step.wallClock = std::chrono::system_clock::time_point(std::chrono::milliseconds(1777896207125LL));
  step.elapsed = 2.5;
  step.readings = {13.56, std::nullopt, 35.0};
  const std::string row = sweep::csvRow(step);
  // The expected time comes from the same formatter the row is checked against, so the test does
  // not depend on how a time is written.
  const std::string time = csv::isoTime(step.wallClock);
  EXPECT_EQ(row, "-0.5," + time + ",2.500,not settled,13.56,,35\n") << "no answer is an empty cell, never 0";
}

TEST(SweepCsv, TheCommentBlockIsCommentLinesOnlyAndSaysWhatWasSwept) {
  IdentifiedSimLaser laser;
  const sweep::Plan plan{.mode = Mode::Power,
                         .values = {10, 11, 12},
                         .dwell = std::chrono::milliseconds(250),
                         .cycles = 2,
                         .readings = {"power"}};
  const auto start = std::chrono::system_clock::now();
  // The port name holds a line break on purpose. Written as it is, it would start a line without
  // the comment sign, and a reader of the CSV would take that line for data.
  const std::string block = sweep::csvComments(plan, laser.parameters, "/dev/pts/9\nX", start);
  std::vector<std::string> lines;
  // Cuts the block into lines and insists that the last one is ended too; otherwise the CSV header
  // would run on behind the last comment.
  for (std::size_t at = 0, end; at < block.size(); at = end + 1) {
    end = block.find('\n', at);
    ASSERT_NE(end, std::string::npos) << block;
    lines.push_back(block.substr(at, end - at));
  }
  for (const auto& l : lines) EXPECT_EQ(l.rfind("# ", 0), 0u) << l;
  // Compares whole lines, so extra text after a value fails as well.
  const auto has = [&](const std::string& line) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  };
  EXPECT_TRUE(has("# device_model: LXTR700")) << block;
  EXPECT_TRUE(has("# serial: LX70000123")) << block;
  EXPECT_TRUE(has("# port: /dev/pts/9 X")) << "a line break in a value stays inside its comment";
  EXPECT_TRUE(has("# start_time: " + csv::isoTime(start))) << block;
  EXPECT_TRUE(has("# frequency_thz: 193.1")) << block;
  // This is the laser's own set point when the block is written, not a value of the plan, which
  // runs from 10 to 12 dBm.
  EXPECT_TRUE(has("# power_setpoint_dbm: 13.5")) << block;
  EXPECT_TRUE(has("# fine_tune_ghz: -0.5")) << block;
  // The count is that of the plan's values, 3, and not of the 6 steps that two cycles make. The
  // dwell of 250 ms is written in seconds.
  EXPECT_TRUE(has("# sweep: power: 3 values from 10 to 12 dBm, one-way, 2 cycles, dwell 0.25 s; reading power"))
      << block;
  // Only the key is checked, as the version itself changes.
  EXPECT_EQ(lines.front().rfind("# console_version: ", 0), 0u) << block;
}
